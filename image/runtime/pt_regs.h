#pragma once

#include "base/integers.h"

// The frame that an exception stub hands to its handler. Changes take effect on return.
struct pt_regs {
    u64 r15, r14, r13, r12, bp, bx;
    u64 r11, r10, r9, r8, ax, cx, dx, si, di;
    u64 orig_ax;  // The error code.
    u64 ip, cs, flags, sp, ss;
};
static_assert(offsetof(pt_regs, orig_ax) == 15 * sizeof(u64));
