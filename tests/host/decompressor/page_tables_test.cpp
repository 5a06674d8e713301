#include <gtest/gtest.h>

#include "base/errors.h"
#include "cc_guest/sev/page_attributes.h"
#include "decompressor/page_fault.h"
#include "decompressor/page_table_setup.h"
#include "formats/setup_data.h"
#include "host/paging/fixtures.h"
#include "runtime/image_layout.h"

namespace {

sim::outcome fault(u64 address, u64 error_code = 0) {
    sim::pc.cr2 = address;
    pt_regs regs{.ip = address_of(_head) + 0xabc};
    return sim::run([&] { handle_boot_page_fault(regs, error_code); });
}

TEST(BootTables, ReplaceALoadersWithJustTheBootData) {
    sim::decompressor pc;
    auto& params = *pointer_to<boot_params>(10 * MiB - 1);
    set_cmdline_address(params, 600 * GiB - 1);
    params.hdr.setup_data = 20 * MiB;
    *pointer_to<setup_data>(20 * MiB) = {.next = 30 * MiB, .len = 2 * MiB};
    start_from_loader_tables(params);

    EXPECT_EQ(sim::pc.cr3, address_of(pgtable_area));
    for (const u64 page : {align_down(address_of(_head), large_page_size), 8 * MiB, 10 * MiB,
                           20 * MiB, 22 * MiB, 30 * MiB, 600 * GiB - 2 * MiB, 600 * GiB})
        EXPECT_EQ(leaf_for(page), page | large_leaf) << std::hex << page;
    for (const u64 page : {0 * MiB, 12 * MiB, 24 * MiB, 600 * GiB - 512 * GiB})
        EXPECT_EQ(leaf_for(page), 0U) << std::hex << page;
}

TEST(BootTables, ExtendThoseOfTheEntryCode) {
    for (const bool five_levels : {false, true}) {
        sim::decompressor pc;
        std::ranges::fill(pgtable_area, page_table{});
        pgtable_area[5][7] = pgtable_area[6][7] = 0xbad;
        sim::pc.cr3 = address_of(pgtable_area);
        if (five_levels) {
            use_five_levels();
            sim::switched_top_table[0] = address_of(pgtable_area) | 0x63 | bit(58);
            sim::pc.cr3 = address_of(&sim::switched_top_table);
        }
        const u64 live = sim::pc.cr3;

        setup_boot_page_tables(pc.params);
        EXPECT_EQ(sim::pc.cr3, live);
        EXPECT_EQ(leaf_for(0), large_leaf);
        EXPECT_EQ(pgtable_area[5][7], 0xbadU);
        EXPECT_EQ(pgtable_area[6][7], 0U);
    }
}

TEST(PageFault, MapsTheLargePageAroundAnAbsentAddress) {
    constexpr u64 write_or_fetch = 0x12;
    for (const u64 address : {5 * MiB + 1, 513 * GiB + 4 * MiB, bit(49) + 4 * MiB}) {
        sim::decompressor pc;
        if (address >= bit(48))
            use_five_levels();
        start_from_loader_tables(pc.params);

        EXPECT_EQ(fault(address, write_or_fetch), sim::outcome::returned);
        EXPECT_EQ(leaf_for(address), align_down(address, 2 * MiB) | large_leaf);
        EXPECT_EQ(leaf_for(address + 2 * MiB), 0U);
    }
}

TEST(PageFault, ReportsWhatMappingCannotCure) {
    struct {
        u64 address, code;
        std::string lines;
    } cases[] = {
        {5 * MiB, 3, "0000000000000003\nCR2: 0x0000000000400000"},
        {5 * MiB, 4, "0000000000000004\nCR2: 0x0000000000400000"},
        {5 * MiB, 8, "0000000000000008\nCR2: 0x0000000000400000"},
        {all_ones - 7, 0, "0000000000000000\nCR2: 0xffffffffffe00000"},
    };
    for (const auto& [address, code, lines] : cases) {
        sim::decompressor pc;
        start_from_loader_tables(pc.params);
        EXPECT_EQ(fault(address, code), sim::outcome::halted);
        EXPECT_EQ(pc.serial.text(), "Unexpected page-fault:\nError Code: " + lines +
                                        "\nRIP relative to _head: 0x0000000000000abc\n" +
                                        sim::halt_text("Stopping.\n"));
    }
}

TEST(PageFault, HaltsWhenThePoolIsUsedUp) {
    sim::decompressor pc;
    start_from_loader_tables(pc.params);

    // The top table, one below it, and directories for the first two gigabytes are taken.
    u64 mapped = 0;
    while (fault((2 + mapped) * GiB) == sim::outcome::returned)
        ++mapped;
    EXPECT_EQ(mapped, 32U - 4);
    EXPECT_EQ(pc.serial.text(), sim::halt_text("Error: kernel_ident_mapping_init() failed\n"));
    EXPECT_EQ(page_clear_present(1 * MiB), error_no_memory);
}

}  // namespace
