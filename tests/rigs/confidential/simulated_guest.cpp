#include "rigs/confidential/simulated_guest.h"

#include <algorithm>

#include "cc_guest/sev/boot_ghcb.h"
#include "cc_guest/sev/detection.h"
#include "cc_guest/sev/vc_handlers.h"
#include "decompressor/interrupt_table.h"
#include "decompressor/page_table_setup.h"
#include "paging/boot_tables.h"

extern "C" {
void vc_entry_stub_early();
void vc_entry_stub_ghcb();
}

namespace sim {

namespace {

constexpr u64 loader_tables = 3 * MiB;

void deliver_vc(u64 exit_code, pt_regs& regs) {
    constexpr size_t vector_vc = 29;
    const gate_struct& gate = pointer_to<gate_struct>(pc.idt.address)[vector_vc];
    const u64 stub = join_halves(gate.offset_middle << 16 | gate.offset_low, gate.offset_high);
    if (stub == address_of(vc_entry_stub_early))
        handle_vc_early(regs, exit_code);
    else if (stub == address_of(vc_entry_stub_ghcb))
        handle_vc_with_ghcb(regs, exit_code);
    else
        throw protocol_breach("#VC has no handler");
}

cpuid_result cpuid_through_handler(u32 leaf, u32 subleaf) {
    static constexpr u8 instruction[15] = {0x0f, 0xa2};
    pt_regs regs{.ax = leaf, .cx = subleaf, .ip = address_of(instruction)};
    deliver_vc(0x72, regs);
    return {low_half(regs.ax), low_half(regs.bx), low_half(regs.cx), low_half(regs.dx)};
}

}  // namespace

attached_host::attached_host(guest_kind guest)
    : confidential_host(guest, {.memory = [](u64 address) { return &physical_byte(address); },
                                .cr3 = [] { return pc.cr3; },
                                .cr4 = [] { return pc.cr4; }}) {
    pc.msrs = msrs;
    pc.rdrand = [] { return 0x0123'4567'89ab'cdef; };
    pc.on_cpuid = [this](u32 leaf, u32 subleaf) {
        return encrypts_registers() && pc.idt.size != 0 ? cpuid_through_handler(leaf, subleaf)
                                                        : cpuid(leaf, subleaf);
    };
    pc.on_msr_write = [this](u32 index, u64 value) { write_msr(index, value); };
    pc.on_host_instruction = [this](host_instruction instruction, register_file& registers) {
        execute(instruction, registers);
        if (encrypts_registers())
            pc.msrs[msr_ghcb] = msrs.at(msr_ghcb);
    };
}

confidential_guest::confidential_guest(guest_kind kind)
    : host(kind), firmware(*new (pointer_to(firmware_data::address)) firmware_data(host)) {
    pc.msrs = host.msrs;
    if (host.is_snp())
        firmware.name_node_in(params);
}

outcome confidential_guest::detect() {
    return run_before_move([this] {
        install_early_idt();
        detect_mem_encryption(params);
    });
}

outcome confidential_guest::enter_moved_copy() {
    pc.cr3 = loader_tables;
    // On the host the GHCB lies outside the image's extent, and a touch does not map it.
    pc.on_read_through_tables = [inner = pc.on_read_through_tables](u64 top_table, u64 word) {
        const memory_region ghcb_page = region_of(decompressor_ghcb_page);
        ident_map_range(ghcb_page.start, ghcb_page.end());
        return inner ? inner(top_table, word) : word;
    };
    return run([this] {
        install_decompressor_idt();
        setup_boot_page_tables(params);
    });
}

void confidential_guest::start() {
    if (detect() != outcome::returned || enter_moved_copy() != outcome::returned)
        throw std::runtime_error("the guest halted on its way");
}

outcome confidential_guest::raise_vc(u64 exit_code, std::vector<u8> instruction, pt_regs& regs) {
    std::ranges::copy(instruction, pointer_to<u8>(code_address));
    regs.ip = code_address;
    const outcome how = run([&] { deliver_vc(exit_code, regs); });
    regs.ip -= code_address;
    return how;
}

}  // namespace sim
