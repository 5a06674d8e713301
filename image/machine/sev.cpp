#include "machine/sev.h"

namespace machine {

namespace {

constexpr u64 rmp_4k_page = 0;

}  // namespace

void vmgexit() {
    asm volatile("vmgexit" : : : "memory");
}

svsm_registers vmgexit_with(svsm_registers registers) {
    register u64 r8 asm("r8") = registers.r8;
    register u64 r9 asm("r9") = registers.r9;
    asm volatile("vmgexit"
                 : "+a"(registers.rax), "+c"(registers.rcx), "+d"(registers.rdx), "+r"(r8), "+r"(r9)
                 :
                 : "memory");
    return {registers.rax, registers.rcx, registers.rdx, r8, r9};
}

bool pvalidate(u64 address, bool validate) {
    u32 error;
    bool unchanged;
    asm volatile("pvalidate"
                 : "=a"(error), "=@ccc"(unchanged)
                 : "a"(address), "c"(rmp_4k_page), "d"(u64{validate})
                 : "memory");
    return error == 0 && !unchanged;
}

bool rmpadjust_revoke(u64 address, u8 vmpl) {
    u32 error;
    asm volatile("rmpadjust"
                 : "=a"(error)
                 : "a"(address), "c"(rmp_4k_page), "d"(u64{vmpl})
                 : "memory");
    return error == 0;
}

u64 read_through_tables(u64 top_table, const u64& word) {
    u64 own_table;
    u64 value;
    asm volatile("mov %%cr3, %[own]\n"
                 "mov %[other], %%cr3\n"
                 "mov (%[word]), %[value]\n"
                 "mov %[own], %%cr3"
                 : [own] "=&r"(own_table), [value] "=r"(value)
                 : [other] "r"(top_table), [word] "r"(&word)
                 : "memory");
    return value;
}

void halt_without_stack() {
    asm volatile("mov %0, %%rsp\n"
                 "1: hlt\n"
                 "jmp 1b"
                 :
                 : "r"(-page_size));
    __builtin_unreachable();
}

}  // namespace machine
