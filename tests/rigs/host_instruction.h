// The instructions by which a confidential guest reaches its host, and the registers they work on.
#pragma once

#include "base/integers.h"

enum class host_instruction { vmgexit, pvalidate, rmpadjust, tdcall };

// In the order of the debugger's protocol.
struct register_file {
    u64 rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    u64 r8, r9, r10, r11, r12, r13, r14, r15;
    u64 rip, flags;
};

inline constexpr u64 carry_flag = 1;
