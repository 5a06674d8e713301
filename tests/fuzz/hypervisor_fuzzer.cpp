// A host that may lie in any reply, and raise #VC at any instruction. The guest goes on or halts.

#include "cc_guest/acceptance/platform.h"
#include "cc_guest/decoder/insn.h"
#include "cc_guest/tdx/guest.h"
#include "decompressor/interrupt_table.h"
#include "fuzz/fuzzer.h"
#include "rigs/confidential/simulated_guest.h"
#include "runtime/console.h"
#include "runtime/encryption.h"

namespace {

constexpr guest_kind kinds[] = {guest_kind::sev_es, guest_kind::snp, guest_kind::snp_under_svsm,
                                guest_kind::tdx};
constexpr memory_region withheld{64 * MiB, 4 * page_size};

// Most replies stay true, so that the guest gets far enough to hear the later ones.
class liar {
public:
    liar(confidential_host& host, fuzz_input& input) : input_(input) {
        host.alter_msr_response = [this](u64, u64& response) { spoil(response); };
        host.alter_page_response = [this](ghcb_fields& response) {
            for (auto& [field, value] : response)
                spoil(value);
            std::erase_if(response, [this](const auto&) { return decides_to_lie(); });
        };
        host.alter_registers = [this](host_instruction, register_file& registers) {
            for (u64* value : {&registers.rax, &registers.r10, &registers.r11, &registers.flags})
                spoil(*value);
        };
    }

    bool has_lied = false;

private:
    bool decides_to_lie() {
        const bool lies = input_.take<u8>() >= 0xf0;
        has_lied |= lies;
        return lies;
    }

    void spoil(u64& value) {
        if (decides_to_lie())
            value ^= input_.take<u64>();
    }

    fuzz_input& input_;
};

struct intercept {
    u8 exit_code;
    std::vector<u8> code;
};

// Chance hardly ever pairs an exit code with an instruction that bears it out.
intercept take_plausible_intercept(fuzz_input& input) {
    constexpr u8 rdtsc = 0x6e, cpuid = 0x72, port = 0x7b, rdtscp = 0x87;
    // INS, OUTS, and IN and OUT with either kind of port. The wide forms are one higher.
    constexpr u8 port_opcodes[] = {0x6c, 0x6e, 0xe4, 0xe6, 0xec, 0xee};

    const u8 port_opcode = input.take_one_of(port_opcodes) + input.take_flag();
    const intercept intercepts[] = {{port, {port_opcode}},
                                    {cpuid, {0x0f, 0xa2}},
                                    {rdtsc, {0x0f, 0x31}},
                                    {rdtscp, {0x0f, 0x01, 0xf9}}};
    return input.take_one_of(intercepts);
}

intercept take_intercept(fuzz_input& input) {
    // REP, REPNE, operand size, address size and REX.W.
    constexpr u8 prefixes[] = {0xf3, 0xf2, 0x66, 0x67, 0x48};
    constexpr u8 most_prefixes = 3;

    intercept taken =
        input.take_flag() ? intercept{input.take<u8>()} : take_plausible_intercept(input);
    for (int left = input.take<u8>() % (most_prefixes + 1); left > 0; --left)
        taken.code.insert(taken.code.begin(), input.take_one_of(prefixes));
    while (taken.code.size() < max_insn_length)
        taken.code.push_back(input.take<u8>());
    return taken;
}

sim::outcome raise_any_vc(sim::confidential_guest& guest, fuzz_input& input) {
    constexpr u64 ghcb_buffer_size = 2032;

    const auto [exit_code, code] = take_intercept(input);
    pt_regs regs{.ax = input.take<u32>(),
                 .cx = input.take_flag() ? input.take<u64>() : input.take<u16>(),
                 .dx = input.take<u16>()};
    regs.flags = input.take<u16>();

    // Just room for one round of the widest string instruction, in either direction.
    const size_t reach = sizeof(u32) * std::clamp<u64>(regs.cx, 1, ghcb_buffer_size / sizeof(u32));
    std::vector<u8> string(2 * reach);
    regs.si = regs.di = address_of(&string[reach]);
    return guest.raise_vc(exit_code, code, regs);
}

void boot(sim::confidential_guest& guest, fuzz_input& input) {
    constexpr auto returned = sim::outcome::returned;
    if (guest.detect() != returned)
        return;
    // A lie about the encryption bit ends with the page tables, in ways that only hardware shows.
    if (guest.host.encrypts_registers() && sme_me_mask != bit(guest.host.cbit_position))
        return;
    if (guest.enter_moved_copy() != returned)
        return;

    while ((sev_status_bits & sev_status::es) && input.take_flag())
        if (raise_any_vc(guest, input) != returned)
            return;

    sim::run([] {
        detect_tdx_guest();
        console_write("x");
        accept_memory_platform(withheld.start, withheld.end());
        teardown_boot_exceptions();
    });
}

}  // namespace

int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    fuzz_input input(data, size);
    sim::confidential_guest guest(input.take_one_of(kinds));
    guest.host.withhold(withheld);
    const liar host(guest.host, input);
    try {
        boot(guest, input);
    } catch (const protocol_breach& breach) {
        // A guest that was misled may well do the wrong thing.
        require(host.has_lied, breach.what());
    }
    return 0;
}
