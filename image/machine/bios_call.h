// The gate to the BIOS's software interrupts.
#pragma once

#include "base/bits.h"

// In the order of PUSHAD, then the segments and the flags, so that it loads straight off the stack.
struct bios_reg_frame {
    // clang-format off
    union { u32 edi; u16 di; };
    union { u32 esi; u16 si; };
    u32 ebp;
    u32 unused_esp;
    union { u32 ebx; u16 bx; struct { u8 bl, bh; }; };
    union { u32 edx; u16 dx; struct { u8 dl, dh; }; };
    union { u32 ecx; u16 cx; struct { u8 cl, ch; }; };
    union { u32 eax; u16 ax; struct { u8 al, ah; }; };
    // clang-format on
    u16 gs;
    u16 fs;
    u16 es;
    u16 ds;
    u32 eflags;

    static constexpr u32 carry_flag = bit(0);
    static constexpr u32 zero_flag = bit(6);

    bool carry() const { return eflags & carry_flag; }
    bool zero() const { return eflags & zero_flag; }
};
static_assert(sizeof(bios_reg_frame) == 44);

namespace machine {

// `out` may be null, or the same frame as `in`.
extern "C" void bios_call(u8 interrupt, const bios_reg_frame* in, bios_reg_frame* out);

}  // namespace machine
