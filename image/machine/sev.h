// The registers and instructions of an SEV guest.
#pragma once

#include "base/integers.h"

namespace msr {
inline constexpr u32 ghcb = 0xc0010130;
inline constexpr u32 sev_status = 0xc0010131;
inline constexpr u32 svsm_calling_area = 0xc001f000;
}  // namespace msr

struct svsm_registers {
    u64 rax;
    u64 rcx;
    u64 rdx;
    u64 r8;
    u64 r9;
};

namespace machine {

void vmgexit();

// A VMGEXIT that carries these registers to the SVSM, and returns them as it left them.
svsm_registers vmgexit_with(svsm_registers registers);

// Of a 4 KiB page. False on an error, and also when the page already was as asked.
bool pvalidate(u64 address, bool validate);

// Takes from `vmpl` every permission on a 4 KiB page, which only a more privileged level can do.
bool rmpadjust_revoke(u64 address, u8 vmpl);

// Reads a word through other page tables. Nothing else is touched meanwhile, not even the stack.
u64 read_through_tables(u64 top_table, const u64& word);

// A halt that nobody can lead back into the program by way of an exception or a return.
[[noreturn]] void halt_without_stack();

}  // namespace machine
