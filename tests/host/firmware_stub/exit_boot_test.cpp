// The end of boot services, the e820 table, and the paging switch that follows.

#include "firmware_stub/exit_boot.h"
#include "firmware_stub/options.h"
#include "firmware_stub/paging_switch.h"
#include "formats/page_table.h"
#include "formats/setup_data.h"
#include "formats/stub_tables.h"
#include "host/firmware_stub/both_forms.h"
#include "machine/long_mode.h"
#include "rigs/firmware/protocols.h"
#include "runtime/encryption.h"
#include "runtime/soft_reserve.h"

namespace {

using testing::ElementsAre;

using entry = std::tuple<u64, u64, u32>;

// Starts with an empty memory map.
struct leaving_machine {
    explicit leaving_machine(sim::form form = sim::form::bits64) : firmware(form) {
        firmware.memory.map.clear();
    }

    void add(u32 type, u64 first_page, u64 attribute = 0) {
        firmware.memory.add_range(memory_type{type}, {first_page * page_size, page_size},
                                  attribute);
    }

    void add_separate_ranges(size_t count) {
        while (count-- > 0)
            add(7, 2 * firmware.memory.map.size());
    }

    // Before each of the first `times` calls of ExitBootServices.
    void grow_map_at_exit(size_t count, size_t times = 1) {
        firmware.interfere = [=, this](const std::string& name) {
            if (name == "ExitBootServices" && firmware.count_of(name) <= times)
                add_separate_ranges(count);
            return std::nullopt;
        };
    }

    efi_status leave() {
        return firmware.status_of([this] {
            const auto [status, services_ended] =
                exit_boot(pointer_to<efi_handle_object>(firmware.image_handle), params);
            EXPECT_EQ(services_ended, firmware.exit_attempted);
            return status;
        });
    }

    // In pages.
    std::vector<entry> e820() const {
        std::vector<boot_e820_entry> all(params.e820_table,
                                         params.e820_table + params.e820_entries);
        if (const setup_data* more = setup_data_list(params).first_of_type(setup_type{1}))
            all.insert(all.end(), more->data<boot_e820_entry>(),
                       more->data<boot_e820_entry>() + more->len / 20);
        std::vector<entry> entries;
        for (const boot_e820_entry& range : all)
            entries.emplace_back(range.addr / page_size, range.size / page_size, u32(range.type));
        return entries;
    }

    sim::firmware firmware;
    boot_params params{};
};

SUITE_FOR_BOTH_FORMS(ExitBoot);

TEST_P(ExitBoot, ReadsAStaleMapAgainAndDescribesTheLastOne) {
    leaving_machine machine(GetParam());
    machine.add_separate_ranges(3);
    machine.grow_map_at_exit(32);
    ASSERT_EQ(machine.leave(), efi_status::success);

    const auto* table =
        machine.firmware.table<boot_memory_map>(make_guid("800f683f-d08b-423a-a293-965c3c6fe2b4"));
    EXPECT_EQ(machine.firmware.memory.pool.at(address_of(table)).type, memory_type::acpi_reclaim);
    const u32 signature_wanted = GetParam() == sim::form::bits64 ? 0x34364c45 : 0x32334c45;
    const u64 system_table = machine.firmware.system_table;
    const u64 descriptors = address_of(table) + 40;
    EXPECT_THAT((std::bit_cast<std::array<u32, 8>>(machine.params.efi_info)),
                ElementsAre(signature_wanted, low_half(system_table), 48, 1, low_half(descriptors),
                            35 * 48, high_half(system_table), high_half(descriptors)));
    EXPECT_EQ(machine.params.e820_entries, 35);
    EXPECT_EQ(u32{machine.params.alt_mem_k}, 0x8000U);
}

TEST(ExitBoot64, TriesOnlyOnceMore) {
    leaving_machine machine;
    machine.add_separate_ranges(3);
    machine.grow_map_at_exit(1, 2);
    EXPECT_EQ(machine.leave(), efi_status::invalid_parameter);
    EXPECT_EQ(machine.firmware.count_of("ExitBootServices"), 2U);
}

TEST(E820, ConvertsEachType) {
    const std::vector<u32> converted{2, 1, 1, 1, 1, 2, 2, 1, 5, 3, 4, 2, 2, 2, 7};
    leaving_machine machine;
    std::vector<entry> expected;
    for (u32 type = 0; type < converted.size(); ++type) {
        machine.add(type, 2 * type);
        expected.emplace_back(2 * type, 1, converted[type]);
    }
    ASSERT_EQ(machine.leave(), efi_status::success);
    EXPECT_EQ(machine.e820(), expected);
}

TEST(E820, MergesNeighboursAndSetsSpecificPurposeMemoryApart) {
    for (const bool honoured : {true, false}) {
        leaving_machine machine;
        stub_opt_nosoftreserve = !honoured;
        machine.add(7, 1);
        machine.add(0x70000000, 50);
        machine.add(4, 2);
        machine.add(7, 3, bit(18));
        machine.add(0, 4, bit(18));
        ASSERT_EQ(machine.leave(), efi_status::success);
        const std::vector<entry> apart{{1, 2, 1}, {3, 1, 0xefffffff}, {4, 1, 2}};
        const std::vector<entry> merged{{1, 3, 1}, {4, 1, 2}};
        EXPECT_EQ(machine.e820(), honoured ? apart : merged);
    }
}

TEST_P(ExitBoot, PutsEntriesBeyond128IntoAnExtension) {
    for (const size_t first_count : {96, 97, 200}) {
        leaving_machine machine(GetParam());
        setup_data loaders_node{.type = setup_type_pci_rom};
        machine.params.hdr.setup_data = address_of(&loaders_node);
        machine.add_separate_ranges(first_count);
        machine.grow_map_at_exit(32);
        ASSERT_EQ(machine.leave(), efi_status::success);

        std::vector<entry> expected;
        for (u64 i = 0; i < first_count + 32; ++i)
            expected.emplace_back(2 * i, 1, 1);
        EXPECT_EQ(machine.e820(), expected);
        EXPECT_EQ(machine.params.e820_entries, 128);
        EXPECT_EQ(loaders_node.next != 0, first_count > 96);
        EXPECT_EQ(machine.firmware.memory.pool.size(), first_count > 96 ? 2U : 1U);
    }
}

TEST(E820, FailsWhenTheMapHasOutgrownTheExtension) {
    for (const size_t first_count : {96, 150}) {
        leaving_machine machine;
        machine.add_separate_ranges(first_count);
        machine.firmware.interfere = [&](const std::string& name) {
            if (name == "FreePool")
                machine.add_separate_ranges(33);
            return std::nullopt;
        };
        EXPECT_EQ(machine.leave(), efi_status::buffer_too_small);
        EXPECT_TRUE(machine.firmware.services_ended);
    }
}

void prepare_and_switch(sim::firmware& firmware) {
    ASSERT_EQ(firmware.status_of(efi_setup_5level_paging), efi_status::success);
    firmware.run(switch_paging_levels);
}

TEST_P(ExitBoot, EntersFiveLevelsUnder64BitFirmwareOnly) {
    sim::firmware firmware(GetParam());
    sim::add_five_level_paging();
    const u64 old_top = sim::pc.cr3;
    prepare_and_switch(firmware);
    if (GetParam() == sim::form::bits32) {
        EXPECT_EQ(sim::pc.cr3, old_top);
        EXPECT_THAT(firmware.calls, ElementsAre());
        return;
    }
    const page_table& top = *pointer_to<page_table>(sim::pc.cr3);
    EXPECT_EQ(top[0], old_top | 0x67);
    EXPECT_EQ(std::ranges::count(top, 0), 511);
    EXPECT_EQ(sim::pc.gdt.size + 1, 24);
    EXPECT_THAT(std::span(pointer_to<u64>(sim::pc.gdt.address), 3),
                ElementsAre(0, 0x00cf9b000000ffff, 0x00af9b000000ffff));
}

TEST(PagingSwitch, LeavesFiveLevelsOnATableBelowFourGiB) {
    const auto above_4g = std::make_unique<page_table>();
    ASSERT_GT(address_of(above_4g.get()), 4 * GiB);
    for (const u64 table : {2 * MiB, address_of(above_4g.get())}) {
        sim::firmware firmware;
        sim::add_five_level_paging();
        sim::pc.cr4 = cr4::la57;
        stub_opt_no5lvl = true;
        sme_me_mask = bit(51);
        (*pointer_to<page_table>(table))[511] = 0x1234567;
        *pointer_to<u64>(sim::pc.cr3) = table | sme_me_mask | 0x67;
        prepare_and_switch(firmware);

        EXPECT_EQ(sim::pc.cr4, 0U);
        EXPECT_EQ(sim::pc.cr3 == table, table < 4 * GiB);
        EXPECT_EQ(*pointer_to<page_table>(sim::pc.cr3), *pointer_to<page_table>(table));
    }
}

}  // namespace
