// The eight lines of the PC's first interrupt controller. The second one stays masked.
#pragma once

// Enables interrupts, with every line masked until it is requested.
void start_interrupt_lines();

// The interrupts that the line's present handler has claimed.
unsigned long interrupts_handled_on(unsigned irq);

unsigned lines_in_use();
