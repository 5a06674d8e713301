/*
 * Runs the detection of confidential guests inside a simulated one, then compares the published
 * globals, the boot parameters and the host's record of a termination with what that kind of guest
 * should get. A guest is built for its kind first, and a change then alters its host or firmware
 * before detection runs, so that detection meets the altered answers. Once detection has returned,
 * some tests go on into the moved copy and make requests through the GHCB page. The last tests
 * alter the published state or the processor and check one later step by itself.
 */
#include <gmock/gmock.h>
#include <sys/mman.h>

#include "cc_guest/sev/boot_ghcb.h"
#include "cc_guest/sev/cpuid_table.h"
#include "cc_guest/sev/detection.h"
#include "cc_guest/sev/page_state.h"
#include "cc_guest/sev/snp_features.h"
#include "cc_guest/sev/state.h"
#include "paging/boot_tables.h"
#include "rigs/confidential/simulated_guest.h"
#include "runtime/encryption.h"

namespace {

using enum guest_kind;
using enum sim::outcome;
using guest = sim::confidential_guest;
using change = std::function<void(guest&)>;

constexpr u64 encryption_bit = bit(confidential_host::usual_cbit_position);
constexpr std::pair<u32, u32> sev_leaf_key{0x8000001f, 0};
// A read of the serial port, which goes through the GHCB page.
constexpr u64 exit_port = 0x7b;
constexpr u8 in_from_dx = 0xec;
constexpr u16 serial_port = 0x3f8;
// A status bit of a feature that the core cannot honour.
constexpr u64 unhonoured_feature = bit(12);

change with_status(u64 status) {
    return [=](guest& g) { g.host.set_msr(g.host.msr_sev_status, status); };
}

// Replaces the response to one exact request value and leaves the others as the host gave them.
// The hook is a single slot, so a second use on the same guest displaces the first.
change answering(u64 request, u64 lie) {
    return [=](guest& g) {
        g.host.alter_msr_response = [=](u64 asked, u64& response) {
            if (asked == request)
                response = lie;
        };
    };
}

// The highest version fills the top 16 bits, the lowest the next 16, and 0x001 marks the response.
// Versions 1 to 3 give 0x0003'0001'0000'0001.
change offering_versions(u64 lowest, u64 highest) {
    return answering(0x002, highest << 48 | lowest << 32 | 0x001);
}

TEST(Detection, PublishesTheStateOfEachKindOfGuest) {
    struct {
        guest_kind kind;
        u64 mask, status, version, vmpl;
        u32 highest_extended_leaf = 0;  // 0: the host's own.
    } cases[] = {
        {tdx, 0, 0, 0, 0},
        {sev, encryption_bit, 1, 0, 0},
        {sev, 0, 0, 0, 0, 0x8000001e},
        {sev, encryption_bit, 1, 0, 0, 0x8000001f},
        {sev_es, encryption_bit, 3, 2, 0},
        {snp, encryption_bit, 7, 2, 0},
        {snp_under_svsm, encryption_bit, 7, 2, confidential_host::vmpl_under_svsm},
    };
    for (const auto& [kind, mask, status, version, vmpl, highest_extended_leaf] : cases) {
        SCOPED_TRACE(testing::Message() << kind << " " << std::hex << highest_extended_leaf);
        guest g(kind);
        // The highest extended leaf decides whether 0x8000001f may be read at all. With 0x8000001e
        // a SEV guest ends with no mask and no status, and with 0x8000001f itself it is detected
        // as usual.
        if (highest_extended_leaf != 0)
            g.host.leaves[{0x80000000, 0}].eax = highest_extended_leaf;
        // A stale value, so that the zero expected below for guests without a blob has to be
        // written by detection.
        g.params.cc_blob_address = 0xbad;
        ASSERT_EQ(g.detect(), returned);
        EXPECT_EQ(sme_me_mask, mask);
        EXPECT_EQ(sev_status_bits, status);
        EXPECT_EQ(ghcb_protocol_version, version);
        EXPECT_EQ(guest_vmpl, vmpl);
        EXPECT_EQ(svsm_calling_area_pa, vmpl ? address_of(&g.firmware.calling_area) : 0);
        EXPECT_EQ(g.params.cc_blob_address, g.host.is_snp() ? address_of(&g.firmware.blob) : 0);
        // The top four bits must equal exactly 1 under an SVSM and 0 elsewhere, so bit 28 is the
        // one that may be set.
        EXPECT_EQ(machine::cpuid_query(0x8000001f).eax >> 28, vmpl != 0);
    }
}

TEST(Detection, BelievesTheTableOverTheHypervisor) {
    guest g(snp);
    // Both halves of this answer contradict what is expected: position 47 must not move the mask,
    // and bit 31 must not turn off the eviction.
    g.host.leaves[sev_leaf_key].ebx = 47 | bit(31);
    ASSERT_EQ(g.detect(), returned);
    EXPECT_EQ(sme_me_mask, encryption_bit);
    EXPECT_TRUE(snp_evict_after_validate);
}

// An empty expectation means that detection goes on. Several rows sit on either side of a limit:
// 64 CPUID entries pass and 65 do not, and a table length of 4095 is one byte short of a page. In
// a response to 0x080 the features start at bit 12, so 0x1081 offers feature 1, which is enough
// for plain SNP but not under an SVSM, while 0x20081 lacks it.
TEST(Detection, TerminatesOnlyOnWhatItCannotWorkWith) {
    struct {
        guest_kind kind;
        change spoil;
        std::optional<termination_request> expected;
    } cases[] = {
        {sev_es, offering_versions(1, 3), {}},
        {sev_es, offering_versions(1, 1), {}},
        {sev_es, offering_versions(3, 4), {{0, 1}}},
        {sev_es, offering_versions(0, 0), {{0, 1}}},
        {sev_es, answering(0x002, 0x0002'0001'0000'0002), {{0, 1}}},
        {snp, offering_versions(1, 1), {{0, 2}}},
        {snp, with_status(5), {{0, 2}}},
        {snp, answering(0x080, 0x20081), {{0, 2}}},
        {snp, answering(0x080, 0x21080), {{0, 2}}},
        {snp, answering(0x080, 0x1081), {}},
        {snp_under_svsm, answering(0x080, 0x1081), {{1, 3}}},
        {snp, [](guest& g) { ++g.firmware.blob.magic; }, {{0, 2}}},
        {snp, [](guest& g) { g.firmware.blob.cpuid_phys = 0; }, {{1, 4}}},
        {snp, [](guest& g) { g.firmware.blob.cpuid_len = 4095; }, {{1, 4}}},
        {snp, [](guest& g) { g.firmware.cpuid_page.count = 0; }, {{1, 4}}},
        {snp, [](guest& g) { g.firmware.cpuid_page.count = 64; }, {}},
        {snp, [](guest& g) { g.firmware.cpuid_page.count = 65; }, {{1, 4}}},
        {snp, [](guest& g) { g.firmware.blob.secrets_phys = 0; }, {}},
        {snp_under_svsm, [](guest& g) { g.firmware.blob.secrets_phys = 0; }, {{1, 6}}},
        {snp_under_svsm, [](guest& g) { g.firmware.blob.secrets_len = 8192; }, {{1, 6}}},
        {snp_under_svsm, [](guest& g) { g.firmware.secrets.svsm_size = 0; }, {{1, 7}}},
        {snp_under_svsm, [](guest& g) { g.firmware.secrets.svsm_guest_vmpl = 0; }, {{1, 8}}},
        {snp_under_svsm, [](guest& g) { g.firmware.secrets.svsm_caa += 8; }, {{1, 9}}},
    };
    for (int row = 0; const auto& [kind, spoil, expected] : cases) {
        SCOPED_TRACE(row++);
        guest g(kind);
        spoil(g);
        EXPECT_EQ(g.detect(), expected ? halted : returned);
        EXPECT_EQ(g.host.termination, expected);
        // A terminated guest must not have published its mask, so the checks have to come before
        // that step.
        EXPECT_EQ(sme_me_mask, expected ? 0 : encryption_bit);
        EXPECT_LE(ghcb_protocol_version, 2);
    }
}

// What a guest asks of its hypervisor once the GHCB is in use. The host insists that each request
// through the page names the version that it agreed to.
void make_requests(guest& g) {
    constexpr memory_region withheld{32 * MiB, page_size};
    EXPECT_EQ(sim::run([] { machine::cpuid_query(1); }), returned);
    g.host.port_input = {0x5a};
    pt_regs regs{.dx = serial_port};
    EXPECT_EQ(g.raise_vc(exit_port, {in_from_dx}, regs), returned);
    EXPECT_EQ(regs.ax, 0x5aU);
    // The host's log has to show that the requests really went through the page. A fallback to the
    // register would leave it too short.
    EXPECT_GE(g.host.page_requests.size(), 2U);
    if (g.host.is_snp()) {
        EXPECT_EQ(g.host.status_of(address_of(&decompressor_ghcb_page)), page_status::shared);
        g.host.withhold(withheld);
        EXPECT_EQ(sim::run([&] { snp_accept_memory(withheld.start, withheld.end()); }), returned);
        // One entry that equals the region shows that the page was accepted once and nothing
        // around it was touched.
        EXPECT_EQ(g.host.accepted, std::vector{withheld});
    }
    EXPECT_EQ(g.host.termination, std::nullopt);
}

// How a guest ends that has no version, or none that it can work with.
std::optional<termination_request> refusal(guest_kind kind, u16 agreed) {
    // Zero has to be tested first. An SNP guest without a version would otherwise match the next
    // condition and be expected to end with {0, 2} instead of {0, 1}.
    if (agreed == 0)
        return termination_request{0, 1};
    if (kind == snp && agreed < 2)
        return termination_request{0, 2};
    return std::nullopt;
}

TEST(Detection, AgreesOnTheHighestVersionThatBothSidesKnow) {
    constexpr u64 far_above = 0xffff;
    constexpr u64 highest_offered[] = {0, 1, 2, 3, far_above};
    struct {
        u64 lowest;
        std::array<u16, std::size(highest_offered)> agreed;  // 0: none.
    } rows[] = {
        // clang-format off
        {0,         {0, 1, 2, 2, 2}},
        {1,         {0, 1, 2, 2, 2}},
        {2,         {0, 1, 2, 2, 2}},
        {3,         {0, 0, 0, 0, 0}},
        {far_above, {0, 0, 0, 0, 0}},
        // clang-format on
    };
    // While the lowest offer is at most 2, the result is the highest offer capped at 2. An offer
    // of 0 to 3 gives 2, and one of 3 to 3 gives none, as nothing that we know is in it.
    for (const guest_kind kind : {sev_es, snp}) {
        for (const auto& [lowest, agreed_for] : rows) {
            for (size_t column = 0; column < std::size(highest_offered); ++column) {
                const u64 highest = highest_offered[column];
                const u16 agreed = agreed_for[column];
                SCOPED_TRACE(testing::Message()
                             << kind << " offered " << lowest << ".." << highest);
                guest g(kind);
                offering_versions(lowest, highest)(g);
                const std::optional<termination_request> expected = refusal(kind, agreed);
                ASSERT_EQ(g.detect(), expected ? halted : returned);
                EXPECT_EQ(g.host.termination, expected);
                // Checked for refused guests too. An SNP guest offered 0 to 1 does settle on
                // version 1 and is then ended for it.
                EXPECT_EQ(ghcb_protocol_version, agreed);
                if (expected)
                    continue;
                ASSERT_EQ(g.enter_moved_copy(), returned);
                make_requests(g);
            }
        }
    }
}

TEST(Detection, HaltsWhenABlobIsContradicted) {
    {
        guest g(snp);
        // Status 3 is the usual 7 without the SNP bit, which the blob contradicts. The guest halts
        // with a message on the serial port.
        with_status(3)(g);
        EXPECT_EQ(g.detect(), halted);
        EXPECT_EQ(
            g.serial.text(),
            sim::halt_text("SEV-SNP supported indicated by CC blob, but not SEV status MSR."));
    }
    {
        // As on the firmware road, where CPUID is not ours to answer.
        guest g(snp);
        // The hook holds the guest by reference and removes the leaf from the host's answers.
        // Detection is called directly here, not through the guest's detect().
        g.host.alter_registers = [&](auto, auto&) { g.host.leaves.erase(sev_leaf_key); };
        EXPECT_EQ(sim::run([&] { detect_mem_encryption(g.params); }), halted);
        EXPECT_EQ(g.serial.text(),
                  sim::halt_text("SEV-SNP support indicated by CC blob, but not CPUID."));
    }
    // With no status bit set at all, the blob is no contradiction. Detection returns without a
    // mask, and the blob's address stays in the parameters.
    guest g(snp);
    with_status(0)(g);
    EXPECT_EQ(g.detect(), returned);
    EXPECT_EQ(sme_me_mask, 0U);
    EXPECT_NE(g.params.cc_blob_address, 0U);
}

TEST(Detection, PrefersTheFirmwaresBlobAndNeverNamesItByACutAddress) {
    void* high =
        mmap(nullptr, page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The test means something only above 4 GiB, where cutting the address to 32 bits changes it.
    ASSERT_GT(address_of(high), 4 * GiB);

    guest g(snp);
    store(high, g.firmware.blob);
    // This has to follow the copy, or the high blob would be spoiled as well. From here on the low
    // blob has a wrong magic number, which ends a guest that relies on it.
    g.firmware.blob.magic = 0;
    g.firmware.blob_entry.table = address_of(high);
    g.firmware.name_tables_in(g.params);
    g.start();
    EXPECT_EQ(g.params.cc_blob_address, 0U);
    EXPECT_EQ(g.host.is_mapped_encrypted(address_of(high)), true);
    munmap(high, page_size);
}

TEST(Detection, GoesOnWithoutABlobWhenTheFirstNodeHoldsZero) {
    guest g(snp);
    auto& first = *pointer_to<setup_data>(0x40000);
    // The new node becomes the head of the list and keeps the former chain behind it.
    first = {.next = g.params.hdr.setup_data, .type = setup_type_cc_blob, .len = 4};
    g.params.hdr.setup_data = address_of(&first);
    g.start();
    EXPECT_EQ(g.params.cc_blob_address, 0U);
    EXPECT_EQ(snp_cpuid_get_table()->count, 0U);
}

TEST(Detection, TheStubLearnsOfSnpAndItsSvsmBeforeDetectionHasRun) {
    for (const guest_kind kind : {tdx, sev_es, snp, snp_under_svsm}) {
        guest g(kind);
        EXPECT_EQ(read_sev_status(), kind == tdx ? 0 : g.host.msrs[g.host.msr_sev_status]);
        EXPECT_EQ(snp_guest_active(), g.host.is_snp());
        // The stub's early reading must not publish the status. Under an SVSM the level is 0xff at
        // this stage, not yet the real one that detection stores.
        EXPECT_EQ(sev_status_bits, 0U);
        EXPECT_EQ(guest_vmpl, kind == snp_under_svsm ? 0xff : 0);
        EXPECT_EQ(svsm_calling_area_pa, u64{g.firmware.secrets.svsm_caa});
    }
}

TEST(SnpFeatures, ThoseWeCannotHonourEndTheGuestAndAreNamed) {
    // The clear bits are the ones that we honour: 0, 1, 2, 7, 8, 9, 11, 14, 17 and 23. Without the
    // SNP bit, as in the next line, nothing counts as unsupported.
    EXPECT_EQ(snp_unsupported_bits(all_ones), 0xffff'ffff'ff7d'b478);
    EXPECT_EQ(snp_unsupported_bits(all_ones & ~sev_status::snp), 0U);

    guest g(snp);
    // Of bits 0, 1, 2, 11 and 12, only bit 12 is beyond us, hence the 0x1000 in the request.
    // Detection itself still returns, and the refusal comes in the moved copy.
    with_status(0x1807)(g);
    ASSERT_EQ(g.detect(), returned);
    EXPECT_EQ(g.enter_moved_copy(), halted);
    EXPECT_EQ(g.host.termination, (termination_request{0, 2, 0x1000}));
}

TEST(SnpFeatures, AreRefusedThroughTheRegisterWhenTheGhcbCannotBeShared) {
    guest g(snp);
    g.start();
    sev_status_bits |= unhonoured_feature;
    // Without a new page table the GHCB page cannot be remapped as shared. The request then
    // carries no feature bits, and the page log stays empty.
    boot_mapping_info.alloc_pgt_page = [](void*) -> page_table* { return nullptr; };
    EXPECT_EQ(sim::run(enforce_snp_features), halted);
    EXPECT_EQ(g.host.termination, (termination_request{0, 2}));
    EXPECT_THAT(g.host.page_requests, testing::IsEmpty());
}

TEST(SnpFeatures, AreRefusedThroughAGhcbInUseWithNothingLeftOfItsLastRequest) {
    guest g(snp);
    g.start();
    pt_regs regs{.dx = serial_port};
    ASSERT_EQ(g.raise_vc(exit_port, {in_from_dx}, regs), returned);
    sev_status_bits |= unhonoured_feature;
    EXPECT_EQ(sim::run(enforce_snp_features), halted);
    EXPECT_EQ(g.host.termination, (termination_request{0, 2, unhonoured_feature}));
    // One request for the port read and one for the termination. The latter must carry the feature
    // bits and nothing left from the read.
    EXPECT_EQ(g.host.page_requests.size(), 2U);
}

TEST(EncryptionBit, IsProvedThroughTheNewTablesBeforeTheyAreLoaded) {
    for (const u64 damage : {0, 1}) {
        guest g(sev);
        ASSERT_EQ(g.detect(), returned);
        sim::pc.cr4 = bit(7) | bit(5);
        // Fails 49 times and delivers 42 on the 50th try, so the caller has to retry.
        sim::pc.rdrand = [tries = 0]() mutable {
            return ++tries < 50 ? std::nullopt : std::optional<u64>(42);
        };
        sim::pc.on_read_through_tables = [&](u64 top_table, u64 word) {
            EXPECT_EQ(top_table, boot_top_table);
            EXPECT_NE(sim::pc.cr3, boot_top_table);
            // Bit 7 enables global pages, whose cached translations survive a change of tables. It
            // must be off during the read and, as checked below, on again afterwards, even when
            // the guest halts.
            EXPECT_EQ(sim::pc.cr4, bit(5));
            EXPECT_EQ(word, 42U);
            // With damage 1 the word 42 comes back as 43, as it would through tables with a wrong
            // encryption bit, and the guest must halt.
            return word ^ damage;
        };
        EXPECT_EQ(g.enter_moved_copy(), damage ? halted : returned);
        EXPECT_EQ(sim::pc.cr4, bit(7) | bit(5));
    }
}

}  // namespace
