/*
 * Builds boot page tables in simulated memory and checks them by walking from the simulated CR3,
 * as the processor would. A test first sets up the machine, then chooses five levels or an
 * encryption mask if it needs them, and only then has the tables built, because both the builder
 * and the walk read those globals. Faults are delivered through a helper that reports whether the
 * handler returned or halted. Later cases use up the table pool and split large leaves to change
 * single pages.
 */
#include <gmock/gmock.h>

#include "base/errors.h"
#include "cc_guest/sev/state.h"
#include "entry/image_layout.h"
#include "formats/setup_data.h"
#include "paging/boot_tables.h"
#include "paging/levels.h"
#include "paging/page_attributes.h"
#include "paging/page_fault.h"
#include "rigs/simulated_image.h"

namespace {

constexpr u64 loader_tables = 3 * MiB;
constexpr u64 encryption_bit = bit(47);
constexpr u64 large_leaf = 0x1e3;
// Differs from large_leaf only in 0x80, the bit that ends a walk above the last level.
constexpr u64 small_leaf = 0x163;

// The last entry that the processor would meet for an address, from CR3 on; 0 if it is absent.
u64 leaf_for(u64 address) {
    // Covers bits 12 to 46, so neither the encryption bit nor the no-execute bit gets into a
    // table's address.
    constexpr u64 frame_bits = 0x0000'7fff'ffff'f000;
    u64 entry = sim::pc.cr3;
    for (u32 shift = la57_enabled ? 48 : 39;; shift -= 9) {
        entry = pointer_to<u64>(entry & frame_bits)[address >> shift & 511];
        if (!(entry & 1) || (entry & 0x80) || shift == 12)
            return entry;
        // Each entry passed on the way down is checked too: it must carry the encryption mask, and
        // bit 58 where it covers 512 GiB or more.
        EXPECT_EQ(entry & ~frame_bits, 0x63 | sme_me_mask | (shift >= 39 ? bit(58) : 0));
    }
}

void use_five_levels() {
    la57_enabled = 1;
    pgdir_shift = 48;
    ptrs_per_p4d = 512;
}

sim::outcome fault(u64 address, u64 error_code = 0) {
    sim::pc.cr2 = address;
    // The offset 0xabc comes back in the report's line relative to _head.
    pt_regs regs{.ip = address_of(_head) + 0xabc};
    return sim::run([&] { handle_boot_page_fault(regs, error_code); });
}

void start_from_loader_tables(boot_params& params) {
    sim::pc.cr3 = loader_tables;
    setup_boot_page_tables(params);
}

TEST(BootTables, ReplaceALoadersWithJustTheBootData) {
    sim::decompressor pc;
    auto& params = *pointer_to<boot_params>(10 * MiB - 1);
    set_cmdline_address(params, 600 * GiB - 1);
    // The header comes on top of the 2 MiB of data, so this node reaches into the page at 22 MiB.
    // The parameters and the command line likewise start one byte before a page boundary and need
    // two pages each.
    params.hdr.setup_data = 20 * MiB;
    *pointer_to<setup_data>(20 * MiB) = {.next = 30 * MiB, .len = 2 * MiB};
    start_from_loader_tables(params);

    EXPECT_EQ(sim::pc.cr3, address_of(pgtable_area));
    for (const u64 page : {align_down(address_of(_head), large_page_size), 8 * MiB, 10 * MiB,
                           20 * MiB, 22 * MiB, 30 * MiB, 600 * GiB - 2 * MiB, 600 * GiB})
        EXPECT_EQ(leaf_for(page), page | large_leaf) << std::hex << page;
    // 88 GiB differs from 600 GiB only in the top index, 0 instead of 1, so it would appear mapped
    // if that level were ignored.
    for (const u64 page : {0 * MiB, 12 * MiB, 24 * MiB, 600 * GiB - 512 * GiB})
        EXPECT_EQ(leaf_for(page), 0U) << std::hex << page;
}

TEST(BootTables, ExtendThoseOfTheEntryCode) {
    for (const bool five_levels : {false, true}) {
        sim::decompressor pc;
        std::ranges::fill(pgtable_area, page_table{});
        // The entry code's own tables take the first six pages. A mark in page 5 must survive,
        // while page 6 is free for new tables and must be cleared.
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

TEST(IdentityMap, TakesGigabytePagesAndOffsetsWhenAsked) {
    sim::power_on();
    u64 next_page = sim::pc.cr3 = loader_tables;
    x86_mapping_info info{
        .alloc_pgt_page =
            [](void* next) {
                // The counter is advanced before use, so the first table handed out is the page
                // after the top table.
                return pointer_to<page_table>(*static_cast<u64*>(next) += page_size);
            },
        .context = &next_page,
        .page_flag = large_leaf,
        .offset = 1024 * GiB,
        .direct_gbpages = true,
    };
    auto& top = *pointer_to<page_table>(loader_tables);
    // The range widens to 2 MiB bounds: it starts at 1 GiB - 2 MiB, covers the second gigabyte
    // with one leaf, and its last byte takes one more large page at 2 GiB. The next call lies
    // inside the gigabyte leaf and must not split it.
    EXPECT_EQ(kernel_ident_mapping_init(info, top, GiB - MiB, 2 * GiB + 1), 0);
    EXPECT_EQ(kernel_ident_mapping_init(info, top, GiB + 2 * MiB, GiB + 4 * MiB), 0);

    EXPECT_EQ(leaf_for(info.offset + GiB - MiB), (GiB - 2 * MiB) | large_leaf);
    EXPECT_EQ(leaf_for(info.offset + GiB + 2 * MiB), GiB | large_leaf);
    EXPECT_EQ(leaf_for(info.offset + 2 * GiB), 2 * GiB | large_leaf);
    EXPECT_EQ(leaf_for(info.offset + 2 * GiB + 2 * MiB), 0U);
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

// Codes 1, 4 and 8 stand for a present page, user mode and a reserved bit, none of which a new
// mapping would cure. The last address fails for another reason: the end of its large page wraps
// to 0. CR2 is printed rounded down, so 5 MiB appears as 0x400000.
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
    // Each further gigabyte costs one directory, and all of them stay below 512 GiB, so no other
    // table is needed. The 32 pages less 4 allow 28 faults.
    while (fault((2 + mapped) * GiB) == sim::outcome::returned)
        ++mapped;
    EXPECT_EQ(mapped, 32U - 4);
    EXPECT_EQ(pc.serial.text(), sim::halt_text("Error: kernel_ident_mapping_init() failed\n"));
    // Splitting a large leaf needs a table from the same exhausted pool.
    EXPECT_EQ(page_clear_present(1 * MiB), error_no_memory);
}

TEST(PageAttributes, ChangeOnePageOfASplitLeaf) {
    constexpr u64 page = 1 * MiB;
    for (const bool five_levels : {false, true}) {
        sim::decompressor pc;
        if (five_levels)
            use_five_levels();
        sme_me_mask = encryption_bit;
        start_from_loader_tables(pc.params);
        ASSERT_EQ(leaf_for(page), large_leaf | encryption_bit);

        // The processor goes by what it has cached, until CR3 is loaded.
        u64 in_force = 0;
        // The leaf is recorded at the moment of the load, so a change made after it, or without
        // one, would not show up in in_force.
        sim::pc.on_cr3_write = [&] { in_force = leaf_for(page); };

        EXPECT_EQ(page_clear_enc_bit(page + 5), 0);
        EXPECT_EQ(in_force, page | small_leaf);
        EXPECT_EQ(leaf_for(page + page_size), (page + page_size) | small_leaf | encryption_bit);

        EXPECT_EQ(page_set_enc_bit(page), 0);
        EXPECT_EQ(page_clear_present(page), 0);
        EXPECT_EQ(in_force, page | (small_leaf - 1) | encryption_bit);
        // Only the two changes of the encryption bit flush the page from the cache; clearing the
        // present bit does not.
        EXPECT_THAT(sim::pc.flushed_pages, testing::ElementsAre(page, page));
    }
}

}  // namespace
