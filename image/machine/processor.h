// The instructions that real mode and long mode have in common.
#pragma once

#include "base/bits.h"

namespace cr0 {
inline constexpr uintptr_t emulate_fpu = bit(2);
inline constexpr uintptr_t task_switched = bit(3);
}  // namespace cr0

struct cpuid_result {
    u32 eax;
    u32 ebx;
    u32 ecx;
    u32 edx;

    bool operator==(const cpuid_result&) const = default;
};

struct x87_words {
    u16 status;
    u16 control;
};

namespace machine {

cpuid_result cpuid_query(u32 leaf, u32 subleaf = 0);

u64 read_msr(u32 index);
void write_msr(u32 index, u64 value);

uintptr_t read_cr0();
void write_cr0(uintptr_t value);

// Initialises the x87 unit and reads its state. Without one, both words are all ones.
x87_words reset_x87();

void pause();

// Leaves the interrupt flag alone; a wake-up only halts again.
[[noreturn]] void halt_forever();

}  // namespace machine
