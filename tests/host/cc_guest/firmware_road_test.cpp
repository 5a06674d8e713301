/*
 * Boots the kernel through simulated firmware on a confidential machine and checks what becomes of
 * memory that the guest has not yet accepted. Ranges are withheld from the host and listed in the
 * firmware's map before the boot, or from a hook during it. Afterwards a scan compares the host's
 * status of each page with the bitmap in the installed table. The other tests check that the boot
 * halts with the right status and message when the table, the encryption bit or the SNP features
 * are unusable.
 */
#include <algorithm>

#include "host/firmware_stub/both_forms.h"
#include "rigs/confidential/simulated_guest.h"
#include "rigs/firmware/protocols.h"
#include "runtime/encryption.h"

namespace {

using enum guest_kind;
using enum sim::outcome;
using testing::HasSubstr;

// Aligned and long; with ragged ends; shorter than two units; and far above the others.
constexpr memory_region ranges[] = {{400 * MiB, 64 * MiB},
                                    {471 * MiB, 8 * MiB + 12 * KiB},
                                    {500 * MiB, 4 * MiB - 4 * KiB},
                                    {600 * MiB - 4 * KiB, 6 * MiB}};
constexpr u64 memory_end = sim::firmware_memory::pool_start;

struct confidential_machine {
    // The data is placed at a fixed address and not owned, so two machines alive at once would
    // overwrite each other's. It is built from the host, which is why the host is declared before
    // it.
    confidential_machine(sim::form form, guest_kind kind)
        : firmware(form), host(kind),
          data(*new (pointer_to(firmware_data::address)) firmware_data(host)) {
        sim::pc.msrs = host.msrs;
        // The free memory lies between the firmware's data and the unaccepted ranges.
        firmware.memory.map.front().physical_start = 16 * MiB;
        // The free range ends at 272 MiB, well below the first withheld one at 400 MiB.
        firmware.memory.map.front().number_of_pages = 256 * MiB / page_size;
        if (kind == tdx)
            sim::add_five_level_paging();
        if (host.is_snp())
            firmware.install_table(data.blob_entry.guid, data.blob_entry.table);
    }

    // The host and the firmware's map must be told together. If one of them missed the range, the
    // boot would see memory that does not behave as described.
    void withhold(memory_region range) {
        host.withhold(range);
        firmware.memory.add_range(memory_type::unaccepted, range);
        withheld.push_back(range);
    }

    void withhold_all_ranges() {
        for (const memory_region range : ranges)
            withhold(range);
    }

    void offer_own_table() {
        firmware.install_table(data.unaccepted_entry.guid, data.unaccepted_entry.table);
    }

    const efi_unaccepted_memory* table() const {
        return firmware.table<efi_unaccepted_memory>(data.unaccepted_entry.guid);
    }

    bool is_marked(u64 address) const {
        // The subtraction below is unsigned and would wrap for an address under the base.
        if (!table() || address < table()->phys_base)
            return false;
        const u64 unit = (address - table()->phys_base) / table()->unit_size;
        // The size counts bytes of bitmap, and the test of it comes first so that nothing past the
        // end is read. With a base of 400 MiB and units of 2 MiB, 471 MiB lies in unit 35, which
        // is bit 3 of byte 4.
        return unit / 8 < table()->size && (table()->bitmap()[unit / 8] >> unit % 8 & 1);
    }

    // Returns how much is marked.
    u64 expect_each_page_either_accepted_or_marked() const {
        u64 marked = 0;
        for (u64 page = 0; page < memory_end; page += page_size) {
            // A marked page must still be unaccepted and an unmarked one usable. A marked page
            // that was accepted fails, as does an unmarked one that was not.
            if (host.status_of(page) !=
                (is_marked(page) ? page_status::unaccepted : page_status::usable)) {
                ADD_FAILURE() << "the page at " << page << " is both or neither";
                break;
            }
            marked += is_marked(page) ? page_size : 0;
        }
        return marked;
    }

    sim::firmware firmware;
    sim::attached_host host;
    firmware_data& data;
    std::vector<memory_region> withheld;
};

SUITE_FOR_BOTH_FORMS(ConfidentialFirmwareRoad);

TEST_P(ConfidentialFirmwareRoad, LeavesEachPageEitherAcceptedOrMarked) {
    for (const guest_kind kind : {tdx, snp, snp_under_svsm}) {
        SCOPED_TRACE(kind);
        confidential_machine pc(GetParam(), kind);
        pc.withhold_all_ranges();
        // The final map shows memory that the table was not sized for.
        pc.firmware.interfere = [&](const std::string& call) {
            // The count of withheld ranges keeps a repeated call from adding this one twice.
            if (call == "ExitBootServices" && pc.firmware.count_of(call) <= 1 &&
                pc.withheld.size() == std::size(ranges))
                pc.withhold({606 * MiB, 10 * MiB});
            return std::nullopt;
        };
        pc.host.on_accept = [&](auto) { ASSERT_TRUE(pc.firmware.services_ended); };
        ASSERT_EQ(pc.firmware.boot(), entered_core) << pc.firmware.console;

        ASSERT_NE(pc.table(), nullptr);
        // The first four ranges span 400 to just under 606 MiB, which is 103 units of 2 MiB and so
        // 13 bytes of bitmap.
        EXPECT_THAT((std::array<u64, 4>{pc.table()->version, pc.table()->unit_size,
                                        pc.table()->phys_base, pc.table()->size}),
                    testing::ElementsAre(1, 2 * MiB, 400 * MiB, 13));
        const auto block = pc.firmware.memory.pool.at(address_of(pc.table()));
        EXPECT_EQ(block.type, memory_type::acpi_reclaim);
        // The header takes 24 bytes, and the 13 bytes of bitmap are rounded up to 16.
        EXPECT_EQ(block.size, 24U + 16U);
        // Only whole units are marked. The first range gives 64 MiB, the second 6 (472 to 478) and
        // the fourth 4 (600 to 604). The third is too short and is accepted outright. The bitmap's
        // 104 units end at 608 MiB, so the late range adds 2 and the rest of it is accepted.
        EXPECT_EQ(pc.expect_each_page_either_accepted_or_marked(), (64 + 6 + 4 + 2) * MiB);

        EXPECT_EQ(sme_me_mask, kind == tdx ? 0 : bit(pc.host.cbit_position));
        EXPECT_EQ(pc.firmware.core_params().cc_blob_address,
                  kind == tdx ? 0 : address_of(&pc.data.blob));
    }
}

TEST_P(ConfidentialFirmwareRoad, MarksInTheFirmwaresOwnTable) {
    confidential_machine pc(GetParam(), tdx);
    pc.withhold_all_ranges();
    // Nine bytes cover 72 units of 1 MiB, from 432 to 504 MiB. That leaves 32 MiB of the first
    // range, 8 of the second and 3 whole units of the third. What lies outside has to be accepted
    // during the boot.
    pc.data.unaccepted = {.version = 1, .unit_size = 1 * MiB, .phys_base = 432 * MiB, .size = 9};
    pc.offer_own_table();
    ASSERT_EQ(pc.firmware.boot(), entered_core) << pc.firmware.console;
    EXPECT_EQ(pc.table(), &pc.data.unaccepted);
    EXPECT_EQ(pc.expect_each_page_either_accepted_or_marked(), (32 + 8 + 3) * MiB);
}

TEST_P(ConfidentialFirmwareRoad, AcceptsAtOnceWhatAppearsTooLateForATable) {
    confidential_machine pc(GetParam(), tdx);
    pc.firmware.interfere = [&](const std::string& call) {
        // Nothing is withheld until boot services are about to end, so no table has been prepared.
        if (call == "ExitBootServices" && pc.withheld.empty())
            pc.withhold(ranges[0]);
        return std::nullopt;
    };
    ASSERT_EQ(pc.firmware.boot(), entered_core) << pc.firmware.console;
    EXPECT_EQ(pc.table(), nullptr);
    EXPECT_FALSE(pc.host.accepted.empty());
    EXPECT_EQ(pc.expect_each_page_either_accepted_or_marked(), 0U);
}

TEST_P(ConfidentialFirmwareRoad, GivesUpWithoutAUsableTable) {
    using machine = confidential_machine;
    // A unit of 3 MiB is no power of two. It is refused with the same status and message as
    // version 2.
    const auto offering = [](u32 version, u32 unit_size) {
        return [=](machine& pc) {
            pc.data.unaccepted = {.version = version, .unit_size = unit_size};
            pc.offer_own_table();
        };
    };
    // Counted in a boot that succeeds, where the last of each kind is for the final memory map.
    const auto failing = [](const char* call, size_t spared) {
        return [=](machine& pc) { pc.firmware.fail(call, efi_status::out_of_resources, spared); };
    };
    size_t allocations, installations;
    {
        // The counts hold only for the same form and the same withheld ranges as in the cases
        // below. If this boot made 7 allocations, sparing 5 would make the sixth fail, which is
        // the one for the table.
        machine pc(GetParam(), tdx);
        pc.withhold_all_ranges();
        pc.firmware.boot();
        allocations = pc.firmware.count_of("AllocatePool");
        installations = pc.firmware.count_of("InstallConfigurationTable");
    }
    struct {
        std::function<void(machine&)> spoil;
        efi_status status;
        const char* message;
    } cases[] = {
        {offering(2, 2 * MiB), efi_status::unsupported,
         "Unknown version of unaccepted memory table"},
        {offering(1, 3 * MiB), efi_status::unsupported,
         "Unknown version of unaccepted memory table"},
        {failing("AllocatePool", allocations - 2), efi_status::out_of_resources,
         "Failed to allocate unaccepted memory config table"},
        {failing("InstallConfigurationTable", installations - 2), efi_status::out_of_resources,
         "Failed to install unaccepted memory config table!"},
    };
    for (const auto& [spoil, status, message] : cases) {
        machine pc(GetParam(), tdx);
        pc.withhold_all_ranges();
        spoil(pc);
        EXPECT_EQ(pc.firmware.boot(), halted);
        EXPECT_EQ(pc.firmware.exit_status, status);
        EXPECT_THAT(pc.firmware.console,
                    HasSubstr(error_line(message) + error_line("exit_boot() failed!")));
        // When the installation fails, the table has already been allocated. It must be freed
        // again on the way out.
        for (const auto& [address, block] : pc.firmware.memory.pool)
            EXPECT_NE(block.type, memory_type::acpi_reclaim) << message;
    }
}

TEST_P(ConfidentialFirmwareRoad, HaltsAtAnEncryptionBitInTheLowHalf) {
    // Position 31 is the last one refused and 32 the first one allowed.
    for (const u32 position : {0, 31, 32}) {
        confidential_machine pc(GetParam(), snp);
        pc.host.leaves[{0x8000001f, 0}].ebx = position;
        EXPECT_EQ(pc.firmware.boot(), position < 32 ? halted : entered_core) << position;
    }
}

TEST_P(ConfidentialFirmwareRoad, RefusesSnpFeaturesThatWeCannotHonour) {
    confidential_machine pc(GetParam(), snp);
    // Bits 0, 1, 2 and 11 are honoured, which leaves bits 3 and 40 for the message. Here the boot
    // ends through the firmware with an exit status.
    pc.host.set_msr(pc.host.msr_sev_status, bit(40) | 0x80f);
    EXPECT_EQ(pc.firmware.boot(), halted);
    EXPECT_EQ(pc.firmware.exit_status, efi_status::unsupported);
    EXPECT_EQ(pc.firmware.console,
              error_line("Unsupported SEV-SNP features detected: 0x10000000008"));
}

}  // namespace
