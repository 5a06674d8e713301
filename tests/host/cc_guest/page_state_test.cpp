#include <gmock/gmock.h>

#include "cc_guest/sev/boot_ghcb.h"
#include "cc_guest/sev/page_state.h"
#include "decompressor/interrupt_table.h"
#include "decompressor/page_fault.h"
#include "paging/boot_tables.h"
#include "rigs/confidential/simulated_guest.h"
#include "runtime/cpu_features.h"

namespace {

using enum guest_kind;
using enum sim::outcome;
using guest = sim::confidential_guest;
using change = std::function<void(guest&)>;

const memory_region ghcb_page = region_of(decompressor_ghcb_page);
constexpr memory_region withheld{32 * MiB, 2 * MiB};

change flipping(u64 request_code, u64 bits) {
    return [=](guest& g) {
        g.host.alter_msr_response = [=](u64 request, u64& response) {
            if (bit_field(request, 11, 0) == request_code)
                response ^= bits;
        };
    };
}

change after_pvalidate(u64 register_file::*which, u64 value) {
    return [=](guest& g) {
        g.host.alter_registers = [=](host_instruction instruction, register_file& registers) {
            if (instruction == host_instruction::pvalidate)
                registers.*which = value;
        };
    };
}

void exhaust_page_pool() {
    boot_mapping_info.alloc_pgt_page = [](void*) -> page_table* { return nullptr; };
}

// Makes the GHCB part of a large page again, and leaves no table to split that with.
void freeze_ghcb_mapping() {
    const u64 pud_entry = table_of(table_of(boot_top_table)[0])[ghcb_page.start / GiB];
    table_of(pud_entry)[table_index(ghcb_page.start, pmd_shift)] =
        align_down(ghcb_page.start, large_page_size) | boot_mapping_info.page_flag;
    exhaust_page_pool();
}

TEST(BootGhcb, IsSharedFromItsFirstUseUntilTeardown) {
    for (const guest_kind kind : {sev_es, snp, snp_under_svsm}) {
        SCOPED_TRACE(kind);
        guest g(kind);
        g.start();
        EXPECT_EQ(g.host.is_mapped_encrypted(ghcb_page.start), true);

        machine::cpuid_query(1);
        EXPECT_EQ(g.host.is_mapped_encrypted(ghcb_page.start), false);
        EXPECT_EQ(g.host.is_mapped_encrypted(ghcb_page.start ^ page_size), true);

        EXPECT_EQ(sim::run(teardown_boot_exceptions), returned);
        EXPECT_EQ(active_ghcb, nullptr);
        EXPECT_EQ(g.host.status_of(ghcb_page.start), page_status::usable);
        EXPECT_EQ(g.host.is_mapped_encrypted(ghcb_page.start), std::nullopt);
    }
}

TEST(BootGhcb, AFaultOnItIsReported) {
    for (const u64 address : {ghcb_page.end() - 1, ghcb_page.end()}) {
        guest g(sev_es);
        g.start();
        sim::pc.cr2 = address;
        pt_regs regs{};
        const bool on_ghcb = address < ghcb_page.end();
        EXPECT_EQ(sim::run([&] { handle_boot_page_fault(regs, 0); }), on_ghcb ? halted : returned);
        EXPECT_EQ(g.serial.text().starts_with("Page-fault on GHCB page:\n"), on_ghcb);
    }
}

TEST(BootGhcb, ItsReleaseInsistsOnRdrand) {
    guest g(sev_es);
    g.host.leaves[{1, 0}].ecx = 0;
    g.start();
    EXPECT_EQ(sim::run(release_boot_ghcb), returned);

    init_boot_ghcb();
    EXPECT_EQ(sim::run(release_boot_ghcb), halted);
    EXPECT_EQ(g.serial.text(),
              sim::halt_text("RDRAND instruction not supported - no trusted source of randomness "
                             "available\n"));
}

TEST(BootGhcb, ItsReleaseHaltsIfTheMappingCannotBeChanged) {
    const change once_private_again = [](guest& g) {
        g.host.alter_registers = [](host_instruction instruction, register_file&) {
            if (instruction == host_instruction::pvalidate)
                freeze_ghcb_mapping();
        };
    };
    const std::pair<change, const char*> cases[] = {
        {[](guest&) { freeze_ghcb_mapping(); }, "Can't map GHCB page encrypted"},
        {once_private_again, "Can't unmap GHCB page"},
    };
    for (const auto& [spoil, message] : cases) {
        guest g(snp);
        g.start();
        // This brings the GHCB into use, and spares the release its own CPUID.
        ensure_cpu_features();
        spoil(g);
        EXPECT_EQ(sim::run(release_boot_ghcb), halted);
        EXPECT_EQ(g.serial.text(), sim::halt_text(message));
    }
}

TEST(BootGhcb, EveryRefusalOnTheWayToItTerminates) {
    struct {
        guest_kind kind;
        change lie;
        termination_request expected;
    } cases[] = {
        {sev_es, [](guest&) { exhaust_page_pool(); }, {0, 0}},
        {snp, flipping(0x012, 1), {1, 0}},
        {snp, flipping(0x012, page_size), {1, 0}},
        {snp, flipping(0x012, bit(63)), {1, 0}},
        {snp, flipping(0x014, 1), {1, 1}},
        {snp, flipping(0x014, bit(63)), {1, 1}},
        {snp, after_pvalidate(&register_file::rax, 6), {1, 2}},
        {snp, after_pvalidate(&register_file::flags, carry_flag), {1, 2}},
        {snp_under_svsm, flipping(0x016, 1), {1, 2}},
        {snp_under_svsm, flipping(0x016, bit(32)), {1, 2}},
        {snp_under_svsm,
         [](guest& g) {
             g.host.svsm_excuses = {0x80000007, 0x80000001};
         },
         {1, 2}},
        {snp_under_svsm,
         [](guest& g) {
             g.host.svsm_runs = false;
             g.host.alter_registers = [](auto, register_file& registers) { registers.rax = 0; };
         },
         {1, 2}},
    };
    for (int row = 0; const auto& [kind, lie, expected] : cases) {
        SCOPED_TRACE(row++);
        guest g(kind);
        g.start();
        lie(g);
        EXPECT_EQ(sim::run([] { machine::cpuid_query(1); }), halted);
        EXPECT_EQ(g.host.termination, expected);
    }
}

TEST(SnpAcceptance, TakesEveryPageAndLeavesTheGhcbRegisterAndInterruptsAsTheyWere) {
    for (const guest_kind kind : {snp, snp_under_svsm}) {
        for (const bool interrupts : {false, true}) {
            SCOPED_TRACE(testing::Message() << kind << " interrupts " << interrupts);
            guest g(kind);
            g.detect();
            g.host.withhold(withheld);
            g.host.svsm_excuses = {0x80000007, 0x80000000, 0x80000007};
            g.host.on_accept = [&](auto) {
                EXPECT_EQ(sim::pc.interrupts_enabled, interrupts && kind == snp);
            };
            machine::write_msr(g.host.msr_ghcb, 0x123000);
            sim::pc.interrupts_enabled = interrupts;

            snp_accept_memory(withheld.end(), withheld.start);
            snp_accept_memory(withheld.start, withheld.end());
            EXPECT_EQ(g.host.accepted.size(), 512U);
            EXPECT_EQ(g.host.msrs[g.host.msr_ghcb], 0x123000U);
            EXPECT_EQ(sim::pc.interrupts_enabled, interrupts);
        }
    }
}

TEST(SnpAcceptance, LetsNoInterruptInAfterTheSvsmHasFailed) {
    guest g(snp_under_svsm);
    g.detect();
    g.host.withhold(withheld);
    g.host.svsm_excuses = {0x80000001};
    sim::pc.interrupts_enabled = true;
    EXPECT_EQ(sim::run([] { snp_accept_memory(withheld.start, withheld.end()); }), halted);
    EXPECT_FALSE(sim::pc.interrupts_enabled);
}

TEST(SnpAcceptance, ReadsBothEndsOfAValidatedPageUnlessTheCachesAreCoherent) {
    constexpr u64 page = withheld.start;
    for (const bool coherent : {false, true}) {
        guest g(snp);
        g.host.leaves[{0x8000001f, 0}].ebx |= coherent ? bit(31) : 0;
        g.firmware.copy_leaves(g.host);
        g.detect();

        std::vector<u64> reads;
        sim::pc.on_physical_read = [&](u64 address) {
            EXPECT_EQ(g.host.status_of(address), page_status::usable);
            reads.push_back(address);
        };
        psc_to_shared(page);
        psc_to_private(page);
        EXPECT_EQ(reads, (coherent ? std::vector<u64>{} : std::vector{page, page + 0xfff}));
    }
}

TEST(StrictHost, ObjectsToMisuseOfPages) {
    const std::function<void()> misuses[] = {
        [] { psc_to_private(withheld.end()); },
        [] { psc_to_shared(withheld.start); },
        [] { validate_4k_page(withheld.start, withheld.start, true, nullptr, 0); },
        [] {
            active_ghcb = &decompressor_ghcb_page;
            machine::cpuid_query(1);
        },
    };
    for (const auto& misuse : misuses) {
        guest g(snp);
        g.start();
        init_boot_ghcb();
        release_boot_ghcb();
        g.host.withhold(withheld);
        EXPECT_THROW(misuse(), protocol_breach);
    }
}

}  // namespace
