/*
 * Boots the image as a SEV, SEV-ES, SEV-SNP or TDX guest against an emulated host and firmware. A
 * test sets up an emulated_guest, changes what its host, firmware or loader will say, hangs
 * actions on symbols, and only then calls run, which tells whether the guest entered the core or
 * halted. After the core is entered, finish lets it run on and returns its report. Where the host
 * lies, a test looks instead at the halt and at the termination request, if one was due. The
 * TDCALL routines are also called one at a time in the middle of a boot.
 */
#include <algorithm>

#include <gmock/gmock.h>

#include "rigs/confidential/emulated_guest.h"
#include "runner/image_file.h"

namespace {

using enum guest_kind;
using enum emulated_guest::outcome;
using testing::Contains;
using testing::HasSubstr;
using testing::Key;

// The second figure is a size, so the region runs from 64 to 192 MiB.
constexpr memory_region withheld{64 * MiB, 128 * MiB};

// Counts on guest memory being zero from the start, so that another value means something has
// written there.
bool is_untouched(const emulated_guest& guest, memory_region region) {
    return std::ranges::all_of(guest.memory().subspan(region.start, region.size),
                               [](u8 byte) { return byte == 0; });
}

// The only free memory is then unaccepted, so the core has to go there.
void withhold_free_memory(emulated_guest& guest) {
    guest.firmware.withhold(guest.host, withheld);
    // Runs while the guest is stopped at the accept call, before the page can be used. The action
    // refers to the guest, which therefore has to outlive it.
    guest.host.on_accept = [&guest](memory_region page) {
        ASSERT_TRUE(is_untouched(guest, page)) << "written before it was accepted";
    };
}

// Room both to unpack the core and to run it, by the core's file and the end of the payload.
u64 room_for_the_core() {
    // Taken from symbols and not from the file's length, so that it includes memory the core uses
    // but the file does not store.
    const u64 runtime_size =
        elf_file(read_file(built::core)).address_of_symbol("core_end") - kernel_link_address;
    // The payload's last four bytes hold the size of the unpacked core.
    const u64 unpacked_size =
        load<u32>(image_file(built::kernel_image).payload().last(sizeof(u32)).data());
    // Memory is accepted in large pages of 2 MiB, so a need of 33 MiB becomes 34.
    return align_up(std::max(runtime_size, unpacked_size), large_page_size);
}

void expect_only_the_core_accepted(const emulated_guest& guest, u64 core) {
    const u64 core_end = core + room_for_the_core();
    ASSERT_FALSE(guest.host.accepted.empty());
    // First start and last end give the whole range only if the pages were accepted in rising
    // order, which these two lines thereby demand as well.
    EXPECT_EQ(guest.host.accepted.front().start, core);
    EXPECT_EQ(guest.host.accepted.back().end(), core_end);

    // The bitmap has one bit for each 2 MiB, counted from address 0, and a set bit means
    // unaccepted. The region's first unit, at 64 MiB, is number 32 and so bit 0 of byte 4.
    const u8* bitmap = &guest.memory()[guest.firmware.place_of(guest.firmware.bitmap)];
    for (u64 unit = withheld.start; unit < withheld.end(); unit += large_page_size) {
        const u64 index = unit / large_page_size;
        // The bitmap, the host's own record and the contents have to agree. A bit left set for an
        // accepted unit would make the core accept it a second time, and a bit cleared too soon
        // would let it touch memory it does not have.
        const bool unaccepted = unit < core || unit >= core_end;
        EXPECT_EQ(bitmap[index / 8] >> index % 8 & 1, unaccepted) << unit;
        EXPECT_EQ(guest.host.status_of(unit) == page_status::unaccepted, unaccepted) << unit;
        EXPECT_TRUE(!unaccepted || is_untouched(guest, {unit, large_page_size})) << unit;
    }
}

// The guest changes its #VC handler twice on the way: from the 32-bit one to an early 64-bit one,
// and then to one that uses the GHCB page. A gate missing here means that a stage was passed
// without an exception to prove it.
void expect_every_vc_stage(const emulated_guest& guest) {
    for (const char* gate : {"vc_handler32", "vc_entry_stub_early", "vc_entry_stub_ghcb"})
        EXPECT_THAT(guest.vc_counts, Contains(Key(gate)));
}

// With a table, the hypervisor is asked for nothing but the APIC identifier of leaf 1.
void expect_cpuid_from_the_table(const emulated_guest& guest) {
    std::set<u64> leaves_asked;
    // XCR0 goes along with CPUID requests, which is how they are told from others. RAX then holds
    // the leaf. Repeated questions for one leaf count once in the set.
    for (const ghcb_fields& request : guest.host.page_requests)
        if (request.contains(ghcb_field::xcr0))
            leaves_asked.insert(request.at(ghcb_field::rax));
    EXPECT_THAT(leaves_asked, testing::ElementsAre(1));
}

// Steps until the image has written its check word, and then changes it, as a wrong bit would.
void garble_check_word(emulated_guest& guest) {
    const u64 place = guest.address_of_symbol("cbit_check_word");
    const byte_vector before = guest.debug().read_memory(place, sizeof(u32));
    // Ends at the first change of the word, so the value written must differ from what was there
    // before.
    while (guest.debug().read_memory(place, sizeof(u32)) == before)
        guest.debug().step();
    // Putting the old value back is enough, since the check compares against what it has just
    // written.
    guest.debug().write_memory(place, before);
}

// Steps through read_through_tables, with a check word that reads differently under the new tables
// and only there.
void garble_under_new_tables(emulated_guest& guest) {
    debugger& cpu = guest.debug();
    // The calling convention puts the new table root in RDI and the address of the word in RSI.
    // Both are kept from the entry, as the routine may reuse the registers.
    const register_file call = cpu.read_registers();
    const u64 written = load<u64>(&guest.memory()[call.rsi]);
    // The return pops its address and lifts RSP above its value at the entry, which ends the loop.
    while (cpu.read(guest_register::rsp) <= call.rsp) {
        // The word is set afresh before each step: inverted while CR3 holds the new root, as
        // written while it holds another. Only a read made under the new tables can therefore
        // notice.
        const bool switched = cpu.read(guest_register::cr3) == call.rdi;
        store(&guest.memory()[call.rsi], switched ? ~written : written);
        cpu.step();
    }
}

// As README.md promises on the boot-loader roads.
void expect_handed_over_quietly(const core_report& report) {
    EXPECT_EQ(report["interrupts"].text, "off");
    EXPECT_EQ(report["interrupt table limit"].number(), 0U);
}

struct boot_case {
    guest_kind kind;
    bool randomised = true;
    u32 highest_extended_leaf = 0;  // 0: the host's own.
};

// The output becomes part of the test's name, where googletest takes only letters, digits and
// underscores and wants no duplicates. Each field that sets two cases apart therefore has to show.
std::ostream& operator<<(std::ostream& out, const boot_case& test) {
    out << test.kind << (test.randomised ? "" : "WithNokaslr");
    if (test.highest_extended_leaf != 0)
        out << "UpToLeaf" << std::hex << test.highest_extended_leaf;
    return out;
}

struct ConfidentialBoot : testing::TestWithParam<boot_case> {};

TEST_P(ConfidentialBoot, ReachesTheCoreFromThe32BitEntry) {
    const auto [kind, randomised, highest_extended_leaf] = GetParam();
    emulated_guest guest(kind);
    if (highest_extended_leaf != 0) {
        guest.host.leaves[{0x80000000, 0}].eax = highest_extended_leaf;
        // An SNP guest reads CPUID from the firmware's table, so a change to the host's leaves has
        // to be copied there to reach it.
        guest.firmware.copy_leaves(guest.host);
    }
    // Plain SEV and SEV-ES guests have no step of accepting memory, so withholding it makes sense
    // only for the others.
    const bool accepts_memory = guest.host.is_snp() || kind == tdx;
    // A fixed place cannot be made to lie in withheld memory.
    const bool withholds = accepts_memory && randomised;
    if (withholds)
        withhold_free_memory(guest);
    else if (!accepts_memory)
        guest.machine.protocol.adjust = nullptr;
    if (!randomised)
        guest.machine.cmdline += " nokaslr";
    // Gives the image something to print, and at the last possible moment.
    guest.on_reaching("unpack_kernel_image", [&] { guest.raise_nmi(); });

    ASSERT_EQ(guest.run(), entered_core) << guest.halt_message;
    // When the run stops, RAX holds the address at which the core is entered.
    const u64 entry = guest.debug().read(guest_register::rax);
    // On SEV a set bit in the page table entry marks a page as encrypted. On TDX the special bit
    // marks a shared page instead, so private memory is mapped without it.
    EXPECT_EQ(guest.host.is_mapped_encrypted(entry), kind != tdx);
    const auto& params = *reinterpret_cast<const boot_params*>(
        &guest.memory()[guest.machine.protocol.params_address]);
    // The address of the blob is handed on to the core only in an SNP guest. For the others the
    // field has to be 0.
    EXPECT_EQ(params.cc_blob_address,
              guest.host.is_snp() ? guest.firmware.place_of(guest.firmware.blob) : 0);

    if (guest.host.is_snp())
        expect_cpuid_from_the_table(guest);
    if (guest.host.encrypts_registers()) {
        expect_every_vc_stage(guest);
        const u64 ghcb = guest.address_of_symbol("decompressor_ghcb_page");
        // The GHCB page was shared with the hypervisor during the boot. It has to be usable as
        // ordinary memory again, and the mapping made for sharing it must be gone.
        EXPECT_EQ(guest.host.status_of(ghcb), page_status::usable);
        EXPECT_EQ(guest.host.is_mapped_encrypted(ghcb), std::nullopt);
    }

    const core_report report = guest.finish();
    ASSERT_TRUE(report.succeeded()) << report;
    expect_handed_over_quietly(report);
    EXPECT_EQ(report["paging levels"].number(), kind == tdx ? 5U : 4U);
    // A plain SEV guest can write to the serial port itself. The others have to ask the
    // hypervisor, so their text is found with the host. The count is 1 for the single NMI raised
    // above.
    EXPECT_THAT(kind == sev ? report.log : guest.host.serial_text(),
                HasSubstr("Spurious early NMIs ignored: 1\n"));
    if (withholds)
        expect_only_the_core_accepted(guest, report["physical base"].number());
}

// Randomisation asks for CPUID early, and so hides a late one that no handler would serve.
// Two hypervisors offer no leaf above the SEV leaf, as they may.
constexpr boot_case boot_cases[] = {
    {sev}, {sev_es},     {sev_es, false},          {sev_es, false, 0x8000001f},
    {snp}, {snp, false}, {snp, false, 0x8000001f}, {snp_under_svsm},
    {tdx},
};
INSTANTIATE_TEST_SUITE_P(, ConfidentialBoot, testing::ValuesIn(boot_cases),
                         testing::PrintToStringParamName());

TEST(ConfidentialRoads, AnSnpGuestBootsFromThe64BitEntryAndSwitchesToFiveLevels) {
    emulated_guest guest(snp_under_svsm);
    guest.machine.entry = road::protocol64;
    guest.machine.cpu += ",+la57";
    // Bit 16 of this leaf announces five-level paging. The processor needs the feature, and the
    // guest must also be told of it, through the host's leaves and the firmware's copy.
    guest.host.leaves[{7, 0}].ecx = bit(16);
    guest.firmware.copy_leaves(guest.host);
    // The loader maps little but the image's buffer, which from here takes in the blob.
    guest.machine.protocol.image_address = 4 * MiB;
    // Stays empty if the action does not run, and then fails the comparison with true.
    std::optional<bool> cpuid_page_mapped;
    guest.on_reaching("decompressor_main", [&] {
        cpuid_page_mapped = guest.host.is_mapped_encrypted(guest.firmware.blob.cpuid_phys);
    });

    ASSERT_EQ(guest.run(), entered_core) << guest.halt_message;
    EXPECT_EQ(cpuid_page_mapped, true);
    const core_report report = guest.finish();
    ASSERT_TRUE(report.succeeded()) << report;
    expect_handed_over_quietly(report);
    EXPECT_EQ(report["paging levels"].number(), 5U);
}

TEST(ConfidentialRoads, AnSevProcessorWithoutEncryptionBootsAsAPlainOne) {
    emulated_guest guest(sev);
    guest.machine.protocol.adjust = nullptr;
    // CPUID still offers SEV, but the status register says that it is not active. The guest has to
    // go by the latter and leave the encryption bit out of its page tables.
    guest.host.msrs[guest.host.msr_sev_status] = 0;

    ASSERT_EQ(guest.run(), entered_core);
    EXPECT_EQ(guest.host.is_mapped_encrypted(guest.debug().read(guest_register::rax)), false);
    const core_report report = guest.finish();
    ASSERT_TRUE(report.succeeded()) << report;
    expect_handed_over_quietly(report);
}

using lie = std::function<void(emulated_guest&)>;

// In the GHCB's MSR protocol the low 12 bits name the request or the response. Flipping 0x002 in
// the answer to a CPUID request, 0x004, turns the response code 0x005 into 0x007. For the page
// change request 0x014, bit 32 belongs to the error code, which becomes 1.
lie flip_in_response(u64 request_code, u64 bits) {
    return [=](emulated_guest& guest) {
        guest.host.alter_msr_response = [=](u64 request, u64& response) {
            if (bit_field(request, 11, 0) == request_code)
                response ^= bits;
        };
    };
}

// The bits are added to the result of the real instruction. A set carry flag means that PVALIDATE
// changed nothing, and a value other than 0 in RAX that it failed.
lie set_after_pvalidate(u64 register_file::*which, u64 bits) {
    return [=](emulated_guest& guest) {
        guest.host.alter_registers = [=](host_instruction instruction, register_file& registers) {
            if (instruction == host_instruction::pvalidate)
                registers.*which |= bits;
        };
    };
}

// Holds a lie back until the guest reaches the symbol, so that the earlier stages still get honest
// answers. The inner action copies the lie, as it runs long after this call has returned.
lie from(const std::string& symbol, const lie& later) {
    return [=](emulated_guest& guest) { guest.on_reaching(symbol, [=, &guest] { later(guest); }); };
}

TEST(LyingHost, EndsInTheRightTerminationRequest) {
    // The highest leaf is put one below 0x8000001f, the leaf that describes SEV.
    const lie hide_sev_leaf = [](auto& guest) {
        guest.host.leaves[{0x80000000, 0}].eax = 0x8000001e;
    };
    const lie deny_sev = [](auto& guest) { guest.host.leaves[{0x8000001f, 0}].eax = 0; };
    // The register is missing from the answer altogether, so its valid bit is not set either.
    const lie drop_rax = [](auto& guest) {
        guest.host.alter_page_response = [](ghcb_fields& fields) { fields.erase(ghcb_field::rax); };
    };
    // CPUID exits with code 0x72, and 0x7b stands for port access. The handler has to notice that
    // the code does not fit the instruction.
    const lie misname_exit = [](auto& guest) { guest.false_exit_code = 0x7b; };
    // Served, it would replace the position of the encryption bit.
    const lie inject_cpuid = [](auto& guest) {
        // Raises the exception with the code of CPUID at a place where there is no such
        // instruction.
        guest.on_return_from("read_cbit_position", [&guest] { guest.raise_vc(0x72); });
    };
    struct {
        const char* name;
        guest_kind kind;
        lie tell;
        // The reason set comes first and then the code within it. Set 0 holds the general reasons,
        // set 1 those of Linux.
        termination_request expected;
        // The number of different #VC gates used before the halt, which shows the stage the guest
        // had come to: 1 for the 32-bit handler, 2 with the early 64-bit one, 3 with the one that
        // uses the GHCB.
        size_t vc_stages;
    } cases[] = {
        {"response code, 32-bit", sev_es, flip_in_response(0x004, 0x002), {0, 0}, 1},
        {"reserved bits, 32-bit", sev_es, flip_in_response(0x004, bit(29)), {0, 0}, 1},
        {"hidden leaf, 32-bit", sev_es, hide_sev_leaf, {0, 0}, 1},
        {"denied SEV, 32-bit", sev_es, deny_sev, {0, 0}, 1},
        {"wrong exit code, 32-bit", sev_es, misname_exit, {0, 0}, 1},
        {"no CPUID there, 32-bit", snp, inject_cpuid, {0, 0}, 1},
        {"hidden leaf, 64-bit", sev_es, from("long_mode_entry", hide_sev_leaf), {0, 0}, 2},
        {"missing valid bit", sev_es, drop_rax, {0, 0}, 3},
        {"CPUID page", snp, [](auto& guest) { guest.firmware.cpuid_page.count = 65; }, {1, 4}, 2},
        {"refused page change", snp, flip_in_response(0x014, bit(32)), {1, 1}, 3},
        {"PVALIDATE changed nothing",
         snp,
         set_after_pvalidate(&register_file::flags, carry_flag),
         {1, 2},
         3},
        {"PVALIDATE failed", snp, set_after_pvalidate(&register_file::rax, 6), {1, 2}, 3},
        {"SVSM",
         snp_under_svsm,
         [](auto& guest) { guest.host.svsm_excuses = {0x80000001}; },
         {1, 2},
         3},
    };
    for (const auto& [name, kind, tell, expected, vc_stages] : cases) {
        SCOPED_TRACE(name);
        emulated_guest guest(kind);
        tell(guest);
        EXPECT_EQ(guest.run(), halted);
        EXPECT_EQ(guest.host.termination, expected);
        EXPECT_EQ(guest.vc_counts.size(), vc_stages);
    }
}

TEST(LyingHost, AWrongEncryptionBitHaltsInEitherMode) {
    emulated_guest early(sev);
    early.on_reaching("check_cbit32", [&] { garble_check_word(early); });
    EXPECT_EQ(early.run(), halted);
    // Paging is on, without which the wrong bit could not have had an effect, and the code segment
    // is still the 32-bit one.
    EXPECT_EQ(early.debug().read(guest_register::cr0) & bit(31), bit(31));
    EXPECT_EQ(early.debug().read(guest_register::cs), 0x08U);

    emulated_guest late(sev);
    late.machine.protocol.adjust = nullptr;
    late.machine.entry = road::protocol64;  // Where the new tables are not the live ones.
    late.on_reaching("_ZN7machine19read_through_tablesEmRKm",
                     [&] { garble_under_new_tables(late); });
    EXPECT_EQ(late.run(), halted);
    EXPECT_EQ(late.debug().read(guest_register::rsp), 0xffff'ffff'ffff'f000);
}

TEST(LyingHost, AnEncryptionBitInTheLowHalfHalts) {
    // The image handles page table entries in 32-bit halves at first, with the encryption bit in
    // the upper one. Bit instructions take positions modulo 32, so a claim of usual - 32 could
    // pass for the true position by accident. Position 31 is the highest that has to be refused,
    // 32 the lowest to be accepted.
    constexpr u32 usual = confidential_host::usual_cbit_position;
    const auto claim_position = [](u32 position) -> lie {
        return [=](auto& guest) { guest.host.leaves[{0x8000001f, 0}].ebx = position; };
    };
    const lie honest = [](auto&) {};
    struct {
        const char* name;
        guest_kind kind;
        lie tell;
        road entry = road::protocol32;
        u32 true_position = usual;
        emulated_guest::outcome expected = halted;
    } cases[] = {
        {"as if there were none", snp, claim_position(0)},
        {"the true one, modulo 32", snp, claim_position(usual - 32)},
        {"just below the high half", sev, claim_position(31)},
        {"only once the tables are built", sev_es, from("long_mode_entry", claim_position(0))},
        {"at the 64-bit entry", snp, claim_position(0), road::protocol64},
        {"no lie, at the lowest true bit", sev, honest, road::protocol32, 32, entered_core},
    };
    for (const auto& [name, kind, tell, entry, true_position, expected] : cases) {
        SCOPED_TRACE(name);
        emulated_guest guest(kind, true_position);
        guest.machine.entry = entry;
        // There the CPUID page would overrule the host before its answer is used.
        if (entry == road::protocol64)
            guest.machine.protocol.adjust = nullptr;
        tell(guest);
        // A guest that gets this far has swallowed the lie. The exception ends the test there,
        // before a later halt could be taken for the right one.
        if (expected == halted)
            guest.on_reaching("adjust_paging_levels", [] { throw protocol_breach("it went on"); });
        const emulated_guest::outcome outcome = guest.run();
        EXPECT_EQ(outcome, expected) << guest.halt_message;
        EXPECT_EQ(guest.host.termination, std::nullopt);
        if (outcome == entered_core) {
            const u64 core_entry = guest.debug().read(guest_register::rax);
            EXPECT_EQ(guest.host.is_mapped_encrypted(core_entry), true);
        }
    }
}

TEST(LyingHost, AStatusThatContradictsTheBlobHaltsBeforeThereIsAConsole) {
    emulated_guest guest(snp);
    // The value 3 reports SEV and SEV-ES without the bit for SEV-SNP, while the firmware still
    // supplies the blob that goes with it.
    guest.host.msrs[guest.host.msr_sev_status] = 3;
    EXPECT_EQ(guest.run(), halted);
    EXPECT_EQ(guest.halt_message,
              "SEV-SNP supported indicated by CC blob, but not SEV status MSR.");
    EXPECT_EQ(guest.host.termination, std::nullopt);
}

TEST(LyingHost, RefusedTdxMemoryHaltsWithAMessageThroughTheHypervisor) {
    emulated_guest guest(tdx);
    withhold_free_memory(guest);
    // No page size is left that the host would accept, so the guest's first attempt on the
    // withheld memory is refused.
    guest.host.largest_tdx_page = 0;
    EXPECT_EQ(guest.run(), halted);
    EXPECT_THAT(guest.host.serial_text(),
                HasSubstr("\n\nTDX: Failed to accept memory\n\n -- System halted"));
}

TEST(TdcallRoutines, MoveTheRightRegisters) {
    using words = std::array<u64, 13>;
    constexpr u64 record = 12 * MiB;
    constexpr u64 accept_leaf = 6;
    const words given{withheld.start, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // Lists the registers in the order of the words in the record: word 0 belongs to RCX, word 12
    // to RSI.
    const auto fields_of = [](register_file& r) {
        return std::array{&r.rcx, &r.rdx, &r.r8,  &r.r9,  &r.r10, &r.r11, &r.r12,
                          &r.r13, &r.r14, &r.r15, &r.rbx, &r.rdi, &r.rsi};
    };
    const struct {
        const char* routine;
        // How many words of the record the routine loads into registers, and how many it writes
        // back afterwards.
        size_t passed, returned;
    } cases[] = {
        {"tdx_module_call", 6, 0}, {"tdx_module_call_ret", 6, 6}, {"tdcall_saved_regs", 13, 13}};

    emulated_guest guest(tdx);
    guest.machine.protocol.adjust = nullptr;
    guest.host.largest_tdx_page = 0;
    size_t routines_run = 0;
    // The routines need a running TDX guest, so they are called in the middle of a boot, which
    // must still reach the core afterwards.
    guest.on_reaching("setup_boot_page_tables", [&] {
        for (const auto& test : cases) {
            SCOPED_TRACE(test.routine);
            // Stands between the routine and its caller. It checks that register i came with word
            // i and leaves 100 + i in its place, so that a mixed-up pair shows in both directions.
            guest.host.alter_registers = [&](host_instruction, register_file& registers) {
                ++routines_run;
                registers.rax = 77;
                for (size_t i = 0; i < test.passed; ++i)
                    EXPECT_EQ(std::exchange(*fields_of(registers)[i], 100 + i), given[i]);
            };
            guest.debug().write_memory(record, bytes_of(given));
            // RBX and R12 to R15 belong to the caller and have to come back as they were, even
            // from the routine that uses them for passing words. RAX brings back the status, here
            // 77.
            const register_file out = guest.call(test.routine, {.rbx = 21,
                                                                .rsi = record,
                                                                .rdi = accept_leaf,
                                                                .r12 = 22,
                                                                .r13 = 23,
                                                                .r14 = 24,
                                                                .r15 = 25});

            EXPECT_THAT((std::array{out.rax, out.rbx, out.r12, out.r13, out.r14, out.r15}),
                        testing::ElementsAre(77, 21, 22, 23, 24, 25));
            const auto after = load<words>(&guest.memory()[record]);
            // With six words returned, the first six become 100 to 105 and the rest keep 7 to 13.
            for (size_t i = 0; i < after.size(); ++i)
                EXPECT_EQ(after[i], i < test.returned ? 100 + i : given[i]);
            if (test.returned == after.size()) {
                // The routine that returns the full record must not leave the host's values behind
                // in the registers it need not preserve.
                EXPECT_EQ(out.rcx | out.rdx | out.r8 | out.r9 | out.r10 | out.r11 | out.rdi, 0U);
            }
        }
        // The action refers to variables of the loop and would also spoil the calls that the rest
        // of the boot makes.
        guest.host.alter_registers = nullptr;
    });
    EXPECT_EQ(guest.run(), entered_core);
    // One instruction for each routine. It also shows that the action above was reached at all.
    EXPECT_EQ(routines_run, std::size(cases));
}

}  // namespace
