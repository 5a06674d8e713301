/*
 * Runs adjust_paging_levels on a simulated machine and checks where it borrows memory for the
 * trampoline, what it leaves in cr3 and new_top, and when it makes no switch. A test builds the
 * machine, then calls offer_five_levels, and last switch_area, whose hook on the simulated call
 * records the borrowed area. Registers, memory and command line have to be in place before that
 * last step.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "base/memory.h"
#include "machine/long_mode.h"
#include "paging/levels.h"
#include "rigs/simulated_image.h"
#include "runtime/encryption.h"

namespace {

constexpr u64 live_top = 4 * MiB;
constexpr u64 encryption_bit = bit(47);

page_table new_top;

void offer_five_levels() {
    sim::pc.cpuid = {{0, {7}}, {7, {.ecx = 1 << 16}}};
    sim::pc.cr3 = live_top;
}

// Returns the area that the trampoline ran in, or 0 if it did not run.
u64 switch_area(boot_params& params) {
    u64 area = 0;
    sim::pc.on_call = [&](u64 code, u64 table) {
        area = table;
        EXPECT_EQ(code, table + page_size);
        // This word depends on where the code was copied: with the area at 0x9d000 the code starts
        // at 0x9e000, and the word at 0x9e060 must read 0x9e01d.
        EXPECT_EQ(load<u32>(pointer_to(code + 0x60)), code + 0x1d);
    };
    adjust_paging_levels(params, new_top);
    return area;
}

// The area is the two pages below a limit that is first rounded down to a page: 513 KiB is
// 0x80400, which rounds to 0x80000 and gives 0x7e000. When both BIOS numbers are too low, as with
// 64 KiB and segment 0x2000, the result is 0x9d000.
TEST(PagingLevels, BorrowLowMemoryThatNobodyElseUses) {
    constexpr auto ram = e820_type::ram;
    struct {
        u16 base_kib, ebda_segment;
        std::vector<boot_e820_entry> map;
        u64 area;
        u32 firmware = 0;
    } cases[] = {
        {639, 0x9fc0, {{0, 0x9fc00, ram}, {1 * MiB, 1 * GiB, ram}}, 0x9d000},
        {513, 0x9fc0, {}, 0x7e000},
        {64, 0x6001, {}, 0x5e000},
        {64, 0x2000, {}, 0x9d000},
        {513, 0x6000, {}, 0x9d000, efi_loader_signature_32},
        {639,
         0,
         {{0, 0x50800, ram}, {0x60000, 0x1fff, ram}, {0x70000, MiB, e820_type::nvs}},
         0x4e000},
    };
    for (const auto& [base_kib, ebda_segment, map, area, firmware] : cases) {
        sim::decompressor pc;
        offer_five_levels();
        store(&sim::physical_byte(0x413), base_kib);
        store(&sim::physical_byte(0x40e), ebda_segment);
        pc.params.efi_info.efi_loader_signature = firmware;
        pc.params.e820_entries = static_cast<u8>(map.size());
        std::ranges::copy(map, pc.params.e820_table);
        const std::string before(2 * page_size, 'x');
        sim::write_physical(area, before);

        EXPECT_EQ(switch_area(pc.params), area);
        EXPECT_EQ(pointer_to<const char>(area), before);
        EXPECT_EQ(sim::pc.cr3, address_of(&new_top));
        EXPECT_EQ(new_top, (page_table{{live_top | 0x67}}));
    }
}

TEST(PagingLevels, LeaveFiveWithoutTakingTheEncryptionBitForAnAddress) {
    constexpr u64 first_table = 5 * MiB;
    sim::decompressor pc("no5lvl");
    offer_five_levels();
    sme_me_mask = encryption_bit;
    sim::pc.cr4 = cr4::la57;
    sim::pc.cr3 = live_top | encryption_bit;
    *pointer_to<u64>(live_top) = first_table | encryption_bit | 0x63;
    // The live table's first entry reads 0x800000500063, so both bit 47 and the low flag bits have
    // to go before 0x500000 is left as the address to copy from.
    pointer_to<page_table>(first_table)->fill(0x1234);

    EXPECT_NE(switch_area(pc.params), 0U);
    EXPECT_EQ(new_top, *pointer_to<page_table>(first_table));
    EXPECT_EQ(pgdir_shift, 39U);
}

TEST(PagingLevels, NoCommandLineMeansFour) {
    sim::decompressor pc;
    offer_five_levels();
    set_cmdline_address(pc.params, 0);
    EXPECT_EQ(switch_area(pc.params), 0U);
    EXPECT_EQ(la57_enabled, 0U);
}

}  // namespace
