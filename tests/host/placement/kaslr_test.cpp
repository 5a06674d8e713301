/*
 * Runs kaslr_place_kernel on small simulated machines and checks the options it reads, the
 * physical slots it could draw, the virtual base and the warnings. The placement rig writes the
 * memory map and command line and fixes the entropy; a test adjusts these before run() and then
 * reads the output addresses, the serial text or drawable_slots(). The slot table, the memory
 * limit and the avoided ranges are global, so they describe the latest run. The last test goes
 * through decompressor_main instead, to cover the steps before placement too.
 */
#include <random>
#include <set>

#include <gmock/gmock.h>

#include "decompressor/main.h"
#include "fixtures.h"
#include "paging/levels.h"
#include "placement/avoided_ranges.h"
#include "placement/kaslr.h"
#include "placement/memory_options.h"
#include "runtime/console.h"
#include "runtime/scratch_heap.h"

namespace {

using testing::ElementsAre;

constexpr u64 default_output = 16 * MiB;
constexpr u64 core_size = 60 * MiB;

const std::string no_slot = sim::warning_text("Invalid physical address chosen!\n");
const std::string gave_up =
    sim::warning_text("Physical KASLR disabled: no suitable memory region!");

struct placement : sim::decompressor {
    explicit placement(std::string_view cmdline, std::vector<memory_region> ram = {{0, 4 * GiB}})
        : decompressor(cmdline) {
        params.hdr.init_size = core_size;
        for (const memory_region region : ram)
            params.e820_table[params.e820_entries++] = {region.start, region.size, e820_type::ram};
        set_entropy(1);
    }

    void run() { kaslr_place_kernel(default_output, output, core_size, virt_addr); }

    // Goes in as the default and comes back as the chosen address; it keeps the default when no
    // physical slot is drawn.
    u64 output = default_output;
    u64 virt_addr = 0;
};

// The avoided ranges from 128 MiB up, which only "memmap" gives, in MiB.
std::vector<u64> reserved_starts() {
    std::vector<u64> starts;
    // The image, which spans 16 to 76 MiB, ends below this start. Each search begins at the end of
    // the range found before, so for sizes 512M, 1G and 2G at address 0 the searches start at 128
    // MiB, 512 MiB and 1 GiB and report start 0 three times.
    u64 from = 128 * MiB;
    while (const auto range = lowest_avoided_in({from, all_ones - from})) {
        starts.push_back(range->start / MiB);
        from = range->end();
    }
    return starts;
}

TEST(Placement, ReadsTheMemoryOptions) {
    // Four reservations are as many as are kept. A fifth makes physical placement give up, though
    // the four stay avoided. A bare size that opens a further memmap option still lowers the
    // limit.
    const std::string four = "memmap=1M$200M,1M#300M memmap=1M!400M,1M$500M";
    const std::vector<u64> all_four{200, 300, 400, 500};
    constexpr u64 none = bit(46);
    // The smallest nonzero limit wins, wherever it stands before "--". In the case with 2041
    // spaces, "mem=1G" ends at character 2047 and what follows is cut off, so the smaller 512M is
    // not seen.
    struct {
        std::string line;
        u64 limit;
        std::vector<u64> reserved = {};
        bool overflow = false;
    } cases[] = {
        {"mem=2G mem=1G mem=3G memmap=2G", 1 * GiB},
        {"mem=nopentium mem memmap hugepages hugepagesz mem=1G", 1 * GiB},
        {"mem=0 mem=1G memmap=1M$200M", none},
        {"mem=2G -- mem=1G", 2 * GiB},
        {"  \"mem=1G\" x=\"a mem=512M\"", 1 * GiB},
        {std::string(2041, ' ') + "mem=1G mem=512M", 1 * GiB},
        {"memmap=512M", 512 * MiB},
        {"memmap=512M#0,1G!0,2G$0", none, {0, 0, 0}},
        {"memmap=0,64M@256M,1M$200M", none, {200}},
        {"memmap=exactmap,64M$256M memmap=1M$200M,,1M$300M", none, {200}},
        {"memmap=0xffffffffffffffff$1G", none, {1024}},
        {four, none, all_four},
        {four + ",1G", none, all_four, true},
        {four + " memmap=1M$600M", none, all_four, true},
        {four + " memmap=512M", 512 * MiB, all_four},
        {four + " memmap=1G,1M$600M", 1 * GiB, all_four, true},
        {four + " memmap=1G,1M@600M,2G$0", 1 * GiB, all_four, true},
        {four + " memmap=1G,1M@600M,exactmap,1M$600M", 1 * GiB, all_four},
    };
    for (const auto& [line, limit, reserved, overflow] : cases) {
        SCOPED_TRACE(line);
        placement pc(line);
        pc.run();
        EXPECT_EQ(memory_limit, limit);
        EXPECT_EQ(reserved_starts(), reserved);
        EXPECT_EQ(pc.serial.text(), overflow ? gave_up : "");
        EXPECT_EQ(pc.output == default_output, overflow);

        // Parsing works on a scratch copy, so the original line must come through unchanged. The
        // copy must also be released: the next allocation lands at the start of the heap again.
        EXPECT_EQ(pointer_to<const char>(pc.cmdline_address), line);
        EXPECT_EQ(address_of(scratch_alloc(1)), scratch_heap_start());
    }
}

TEST(Placement, CountsHugePagesOnlyAfterTheirSize) {
    // A count belongs to the page size named before it, and the last count for 1G holds. The
    // warning comes when 1G is set while it is already the current size; returning to it after 2M
    // gives none.
    struct {
        const char* line;
        u64 pages;
        bool warns = false;
    } cases[] = {
        {"hugepages=4 hugepagesz=1G", 0},
        {"hugepagesz=1G hugepages=9 hugepages=0x4", 4},
        {"hugepagesz=1G hugepages=2 hugepagesz=2M hugepages=512 hugepagesz=1G", 2},
        {"default_hugepagesz=1G hugepages=2", 0},
        {"hugepagesz=1G hugepagesz=1024M hugepages=3", 3, true},
    };
    for (const auto& [line, pages, warns] : cases) {
        placement pc(line);
        scan_memory_options();
        EXPECT_EQ(reserved_1g_pages, pages) << line;
        EXPECT_EQ(pc.serial.text(),
                  warns ? sim::warning_text("Repeatedly set hugeTLB page size of 1G!\n") : "");
    }
}

TEST(Placement, HaltsWithoutRoomForItsCopyOfTheCommandLine) {
    placement pc("quiet");
    // At most one byte is left, too little for the text "quiet" and its terminator.
    scratch_alloc(scratch_heap_size - 1);
    EXPECT_EQ(sim::run([&] { pc.run(); }), sim::outcome::halted);
    EXPECT_EQ(pc.serial.text(), sim::halt_text("Failed to allocate space for tmp_cmdline"));
}

TEST(Placement, IsSwitchedOffByTheOptionOrAMissingCommandLine) {
    // Address 0 means no command line, which has the same effect and the same warning as the
    // option. Neither address may be touched, and the kernel must not be marked as randomised.
    for (const u64 cmdline : {placement::cmdline_address, u64{0}}) {
        placement pc("quiet nokaslr");
        set_cmdline_address(pc.params, cmdline);
        pc.run();
        EXPECT_EQ(pc.serial.text(), sim::warning_text("KASLR disabled: 'nokaslr' on cmdline."));
        EXPECT_EQ(pc.output, default_output);
        EXPECT_EQ(pc.virt_addr, 0U);
        EXPECT_EQ(pc.params.hdr.loadflags, 0);
    }
}

TEST(Placement, WithoutRoomStillDrawsAVirtualBase) {
    // The core needs 60 MiB from 16 MiB up, so it ends at 76 MiB, or 0x4c00000. A limit one byte
    // lower gives up before any search, hence the single warning. At exactly 76M the search runs,
    // but the one place that fits is taken by the image itself.
    struct {
        const char* line;
        memory_region ram;
        std::string warnings;
    } cases[] = {
        {"mem=0x4bfffff", {0, 4 * GiB}, gave_up},
        {"mem=76M", {0, 4 * GiB}, no_slot + gave_up},
        {"", {1 * GiB, core_size - 1}, no_slot + gave_up},
        {"", {all_ones - MiB, MiB}, no_slot + gave_up},
        {"memmap=0xffffffffffffffff$1", {0, 4 * GiB}, no_slot + gave_up},
        {"memmap=4G$0", {0, 4 * GiB}, no_slot + gave_up},
    };
    for (const auto& [line, ram, warnings] : cases) {
        placement pc(line, {ram});
        pc.run();
        EXPECT_EQ(pc.serial.text(), warnings) << line;
        EXPECT_EQ(pc.output, default_output);
        EXPECT_GE(pc.virt_addr, 16 * MiB);
        EXPECT_EQ(pc.params.hdr.loadflags, loadflag::randomised);
    }
}

TEST(Placement, ReachesAsHighAsThePagingLevelsAllow) {
    // The first range has room for two slots, but the second would end 2 MiB above bit 46, the
    // limit with four levels. With five levels the limit is bit 52, at which the slot in the other
    // range ends exactly.
    const std::vector<memory_region> ram{{bit(46) - core_size, core_size + 2 * MiB},
                                         {bit(52) - core_size, 1 * GiB}};
    placement four_levels("", ram);
    four_levels.run();
    EXPECT_THAT(drawable_slots(), ElementsAre(ram[0].start));

    placement five_levels("", ram);
    la57_enabled = 1;
    five_levels.run();
    EXPECT_THAT(drawable_slots(), ElementsAre(ram[0].start, ram[0].start + 2 * MiB, ram[1].start));
}

TEST(Placement, KeepsTheFirstHundredAreas) {
    std::vector<memory_region> ram;
    // Each range has exactly the core's size and so yields one slot, which makes the number of
    // slots equal to the number of areas kept.
    for (u64 i = 1; i <= e820_table_capacity; ++i)
        ram.push_back({i * GiB, core_size});
    placement pc("", ram);
    pc.run();
    EXPECT_EQ(drawable_slots().size(), 100U);
    EXPECT_EQ(drawable_slots().back(), 100 * GiB);
}

TEST(Placement, ReadsNoFurtherThanTheE820Table) {
    placement pc("", {});
    // The count claims more entries than the table holds. The RAM entry in the last real place
    // must be found, and the one written right behind the table must not.
    pc.params.e820_entries = 255;
    pc.params.e820_table[e820_table_capacity - 1] = {1 * GiB, core_size, e820_type::ram};
    put(region_of(pc.params.e820_table).end(), boot_e820_entry{2 * GiB, core_size, e820_type::ram});
    pc.run();
    EXPECT_THAT(drawable_slots(), ElementsAre(1 * GiB));
}

TEST(Placement, DrawsEveryVirtualBaseOfTheWindow) {
    // So many draws miss one of 475 values less than once in 10^15 builds.
    constexpr int draws = 20'000;
    std::mt19937_64 random;
    std::set<u64> drawn;
    // A limit of 1 MiB leaves no physical room, so output stays at the default while each run
    // still draws a virtual base. Bases go from 16 to 964 MiB in steps of 2 MiB, which makes 948 /
    // 2 + 1 = 475; the highest one plus 60 MiB ends at 1 GiB.
    placement pc("mem=1M");
    console_serial_port = 0;
    for (int i = 0; i < draws; ++i) {
        set_entropy(random());
        pc.run();
        drawn.insert(pc.virt_addr);
    }
    EXPECT_EQ(drawn.size(), 475U);
    EXPECT_EQ(*drawn.begin(), 16 * MiB);
    EXPECT_EQ(*drawn.rbegin(), 964 * MiB);
}

TEST(Placement, TheMainRoutineFindsTheSratAndUnpacksAtTheChosenSlot) {
    constexpr u64 only_slot = 300 * MiB;
    placement pc("");
    sim::tiny_core{}.pack();
    put_acpi_tables(pc.params, {{{only_slot, 2 * MiB}}});
    // Clears what put_acpi_tables has just set, so the main routine has to find the root through
    // the firmware tables. Without it the SRAT would be reachable without that search.
    pc.params.acpi_rsdp_addr = 0;
    put_firmware_tables<u64>(pc.params, {{acpi_20_table_guid, rsdp_address}});
    // The address is handed over in two halves, and both have to be joined to reach the map. Its
    // single descriptor covers the first GiB.
    constexpr u64 map_address = sim::high_ram.start;
    put(map_address, efi_memory_descriptor{.type = memory_type::conventional,
                                           .number_of_pages = GiB / page_size});
    pc.params.efi_info.efi_memmap = low_half(map_address);
    pc.params.efi_info.efi_memmap_hi = high_half(map_address);
    pc.params.efi_info.efi_memmap_size = sizeof(efi_memory_descriptor);
    pc.params.efi_info.efi_memdesc_size = sizeof(efi_memory_descriptor);

    EXPECT_EQ(decompressor_main(pc.params, default_output),
              only_slot + sim::tiny_core::entry_offset);
    // The plus passes a copy of the value, where EXPECT_EQ would otherwise bind a reference to the
    // field.
    EXPECT_EQ(+pc.params.acpi_rsdp_addr, rsdp_address);
}

}  // namespace
