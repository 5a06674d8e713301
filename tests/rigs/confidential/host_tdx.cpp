// The TDX module, and the hypervisor behind it.

#include "rigs/confidential/host.h"

void confidential_host::tdcall(register_file& registers) {
    constexpr u64 hypervisor_call = 0;
    constexpr u64 accept_page = 6;

    if (registers.rax == hypervisor_call)
        return tdx_port_access(registers);
    require(registers.rax == accept_page, "a TDCALL leaf is known");
    registers.rax = tdx_accept_page(registers.rcx);
}

void confidential_host::tdx_port_access(register_file& registers) {
    constexpr u64 exposed_registers = 0xffcc;
    constexpr u64 instruction_io = 30;

    auto& [rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, r8, r9, r10, r11, r12, r13, r14, r15, rip,
           flags] = registers;
    require(rcx == exposed_registers && r10 == 0 && r11 == instruction_io,
            "the hypervisor is asked for port access, by a standard call");
    require((rbx | rdx | rsi | rdi | r8 | r9) == 0, "unused registers give nothing away");

    const u64 size = r12;
    const bool output = r13 == 1;
    require((size == 1 || size == 2) && r13 <= 1 && r14 <= 0xffff &&
                r15 >> (output ? 8 * size : 0) == 0,
            "a port access is well formed");
    if (output)
        port_outputs.push_back({r14, size, r15});

    // A hypervisor may leave anything in the registers that it was shown.
    rbx = rdx = rsi = rdi = r8 = r9 = r11 = r12 = r13 = r14 = r15 = 0xa5a5'a5a5'a5a5'a5a5;
    if (!output)
        r11 = read_port(size);
}

u64 confidential_host::tdx_accept_page(u64 operand) {
    constexpr u64 page_size_mismatch = 0xc000'0b0b'0000'0000;

    const u64 level = bit_field(operand, 11, 0);
    require(level <= 2, "a page level is known");
    const memory_region page{operand - level, page_size << 9 * level};
    require(is_aligned(page.start, page.size), "a page is aligned to its size");
    if (page.size > largest_tdx_page)
        return page_size_mismatch;
    accept(page, page_status::unaccepted);
    return 0;
}
