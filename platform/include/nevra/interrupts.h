// Interrupt lines.
#pragma once

enum irqreturn_t : int { IRQ_NONE = 0, IRQ_HANDLED = 1 };

using irq_handler_t = irqreturn_t (*)(int irq, void* dev_id);

extern "C" {
int request_irq(unsigned irq, irq_handler_t handler, void* dev_id);
void free_irq(unsigned irq);

// These nest. Only disable_irq waits for a handler that is already running.
void disable_irq(unsigned irq);
void disable_irq_nosync(unsigned irq);
void enable_irq(unsigned irq);
}

// Keeps a line disabled for the length of a scope, without waiting for its handler.
class disabled_line {
public:
    explicit disabled_line(unsigned irq) : irq_(irq) { disable_irq_nosync(irq_); }
    disabled_line(const disabled_line&) = delete;
    ~disabled_line() { enable_irq(irq_); }

private:
    unsigned irq_;
};
