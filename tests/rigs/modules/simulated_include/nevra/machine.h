// The twin of the header with the modules' inline assembly; simulated_core.cpp has the bodies.
#pragma once

#include "nevra/types.h"

unsigned long this_cpu_offset();

u8 inb(u16 port);
void outb(u8 value, u16 port);
