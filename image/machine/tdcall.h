// The ways into the TDX module. Each returns the module's status, 0 for success.
#pragma once

#include "base/integers.h"

// tdcall.S knows this order.
struct tdx_module_args {
    u64 rcx, rdx, r8, r9, r10, r11;
    u64 r12, r13, r14, r15, rbx, rdi, rsi;
};

extern "C" {

// Passes `rcx` to `r11`.
u64 tdx_module_call(u64 leaf, const tdx_module_args& args);

// Passes `rcx` to `r11`, and writes them back.
u64 tdx_module_call_ret(u64 leaf, tdx_module_args& args);

// Passes every field, and writes every field back.
u64 tdcall_saved_regs(u64 leaf, tdx_module_args& args);
}
