// The one processor that the stand-in core runs on.
#pragma once

#include "base/bits.h"

struct interrupt_frame;
using interrupt_entry = void (*)(interrupt_frame*);

inline constexpr unsigned exception_count = 32;
inline constexpr unsigned vector_count = exception_count + 16;

// Replaces the descriptor tables that we arrived on. Any exception then ends the run.
void take_over_processor();
void set_interrupt_entry(unsigned vector, interrupt_entry entry);

inline bool interrupts_are_on() {
    constexpr u64 interrupt_flag = bit(9);
    return __builtin_ia32_readeflags_u64() & interrupt_flag;
}

inline void enable_interrupts() {
    asm volatile("sti" : : : "memory");
}

inline void disable_interrupts() {
    asm volatile("cli" : : : "memory");
}

class interrupts_off {
public:
    interrupts_off() { disable_interrupts(); }
    interrupts_off(const interrupts_off&) = delete;
    ~interrupts_off() {
        if (were_on_)
            enable_interrupts();
    }

private:
    bool were_on_ = interrupts_are_on();
};
