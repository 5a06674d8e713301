/*
 * Checks how a confidential guest puts off accepting memory, by marking units in a bitmap, and
 * accepts them later. A simulated host tracks the status of each page, and the tests compare it
 * with the bitmap after marking or accepting. Random ranges over a small table cover the edges,
 * and fixed cases cover merging, high addresses and a missing table. The last two tests go through
 * the decompressor, which has to find the table and then accept what the core will use.
 */
#include <random>

#include <gmock/gmock.h>

#include "cc_guest/acceptance/unaccepted_memory.h"
#include "decompressor/main.h"
#include "rigs/confidential/simulated_guest.h"

namespace {

using enum guest_kind;
using guest = sim::confidential_guest;

// On the heap and of an odd size, so that the sanitizer sees any access beyond the bitmap.
struct small_table {
    static constexpr u64 unit = 64 * KiB;
    static constexpr u64 bitmap_size = 11;
    // The bitmap has 11 * 8 = 88 bits, so it covers units 33 to 120, and ranges can begin below it
    // or end beyond it.
    static constexpr memory_region covered{33 * unit, bitmap_size * 8 * unit};

    // The global pointer is aimed into `bytes`, so the object must outlive each call that uses the
    // table, and a copy would leave the pointer at the original.
    small_table() {
        unaccepted_table =
            new (bytes.data()) efi_unaccepted_memory{1, unit, covered.start, bitmap_size};
    }

    bool marks(u64 address) const {
        // Below the table this subtraction wraps, so the overlap test must come before the bitmap
        // is read. Unit 42 has index 9, which is bit 1 of byte 24 + 1, behind the 24 bytes of
        // header.
        const u64 index = (address - covered.start) / unit;
        return covered.overlaps({address, 1}) && bytes[24 + index / 8] >> index % 8 & 1;
    }

    std::vector<u8> bytes = std::vector<u8>(24 + bitmap_size);
};

// Somewhere below, in or beyond the table, and often on a unit's edge.
memory_region random_range(std::minstd_rand& random) {
    // Half of the results are whole units, and the rest may have up to 15 pages added.
    const auto pick = [&](u64 units) {
        return random() % units * small_table::unit + random() % 2 * (random() % 16) * page_size;
    };
    const u64 start = pick(150);
    return {start, pick(random() % 2 ? 4 : 150)};
}

TEST(UnacceptedMemory, MarkingDefersExactlyTheWholeUnitsThatTheBitmapCovers) {
    std::minstd_rand random;
    for (int round = 0; round < 300; ++round) {
        guest g(round % 10 == 0 ? snp_under_svsm : tdx);
        const small_table table;
        const memory_region range = random_range(random);
        SCOPED_TRACE(testing::PrintToString(std::pair(range.start, range.size)));
        // The host withholds the whole range, so whatever marking does not defer must be accepted
        // at once or the page check fails.
        g.host.withhold(range);
        mark_unaccepted_range(range.start, range.end());

        // A range starts and extends less than 150 units each, so 300 units go past the end of any
        // of them.
        for (u64 page = 0; page < 300 * table.unit; page += page_size) {
            const u64 unit = align_down(page, table.unit);
            // A unit is deferred if it lies wholly inside both the range and the table, and the
            // range is at least two units long. From the middle of unit 40 to the end of unit 42,
            // units 41 and 42 are deferred and the half of 40 is accepted at once.
            const bool deferred = range.size >= 2 * table.unit && unit >= range.start &&
                                  unit + table.unit <= range.end() &&
                                  table.covered.overlaps({page, 1});
            ASSERT_EQ(table.marks(page), deferred) << page;
            ASSERT_EQ(g.host.status_of(page),
                      deferred ? page_status::unaccepted : page_status::usable);
        }
    }
}

TEST(UnacceptedMemory, AcceptingTakesExactlyTheMarkedUnitsThatTheRangeTouches) {
    std::minstd_rand random;
    for (int round = 0; round < 300; ++round) {
        guest g(tdx);
        small_table table;
        // std::ref lets the generator itself advance. A copy would give random_range() the same
        // numbers again that filled the bitmap.
        std::generate(table.bytes.begin() + 24, table.bytes.end(), std::ref(random));
        std::set<u64> marked;
        // Only marked units are withheld, so that the host and the bitmap agree at the start.
        for (u64 unit = 0; unit < 300 * table.unit; unit += table.unit)
            if (table.marks(unit))
                g.host.withhold({*marked.insert(unit).first, table.unit});

        memory_region range = random_range(random);
        // The extra byte rules out an empty range and reaches into one more unit when the end is
        // on an edge: two units from 40 on now touch 42 as well, which must then be accepted
        // whole.
        ++range.size;
        accept_memory(range.start, range.size);
        // Accepting again must be harmless, since the first call has cleared the marks.
        accept_memory(range.start, range.size);

        for (u64 page = 0; page < 300 * table.unit; page += page_size) {
            const u64 unit = align_down(page, table.unit);
            const bool left = marked.contains(unit) && !range.overlaps({unit, table.unit});
            ASSERT_EQ(table.marks(page), left) << page;
            ASSERT_EQ(g.host.status_of(page), left ? page_status::unaccepted : page_status::usable);
        }
    }
}

TEST(UnacceptedMemory, ARunOfUnitsIsAcceptedAsOne) {
    guest g(tdx);
    const small_table table;
    // These 2 MiB are 32 units, all inside the table. The request below is for 1 GiB, yet the host
    // must see just one call, for the marked part.
    g.host.withhold({4 * MiB, 2 * MiB});
    mark_unaccepted_range(4 * MiB, 6 * MiB);
    accept_memory(0, GiB);
    EXPECT_THAT(g.host.accepted, testing::ElementsAre(memory_region{4 * MiB, 2 * MiB}));
}

TEST(UnacceptedMemory, AddressesKeepTheirHighHalves) {
    // Cut to 32 bits, 9 GiB would become 1 GiB and the wrong pages would change. The extra page at
    // each end lies outside the whole units, so both ways of accepting see a high address.
    constexpr memory_region range{9 * GiB - 4 * KiB, 4 * MiB + 8 * KiB};
    for (const guest_kind kind : {tdx, snp, snp_under_svsm}) {
        SCOPED_TRACE(kind);
        guest g(kind);
        g.firmware.unaccepted.phys_base = 9 * GiB - 64 * MiB;
        unaccepted_table = &g.firmware.unaccepted;
        g.host.withhold(range);

        mark_unaccepted_range(range.start, range.end());
        EXPECT_EQ(g.host.status_of(9 * GiB), page_status::unaccepted);
        accept_memory(range.start, range.size);
        for (u64 page = range.start; page < range.end(); page += page_size)
            ASSERT_EQ(g.host.status_of(page), page_status::usable) << page;
    }
}

TEST(UnacceptedMemory, WithoutATableARangeIsAcceptedAtOnceOrTheMachineHalts) {
    guest g(tdx);
    g.host.withhold({GiB, GiB});
    mark_unaccepted_range(GiB, 2 * GiB);
    EXPECT_THAT(g.host.accepted, testing::ElementsAre(memory_region{GiB, GiB}));

    // This kind of guest has no way to accept memory, so carrying on with unusable pages is ruled
    // out and the machine stops.
    guest other(sev_es);
    EXPECT_EQ(sim::run([] { mark_unaccepted_range(GiB, 2 * GiB); }), sim::outcome::halted);
    EXPECT_EQ(other.serial.text(), sim::halt_text("Cannot accept memory: unknown platform\n"));
}

TEST(UnacceptedMemory, TheDecompressorTakesOnlyATableThatItUnderstands) {
    const std::string refusal = sim::halt_text("Unknown version of unaccepted memory table\n");
    // Each case spoils one thing in an otherwise good set-up. A missing table is no error, but one
    // with an unknown version or a unit size of zero or 3 MiB halts the machine.
    struct {
        void (*spoil)(guest&);
        bool found;
        std::string text;
    } cases[] = {
        {[](guest&) {}, true, ""},
        {[](guest& g) { g.params.efi_info = {}; }, false, ""},
        {[](guest& g) { g.firmware.system_table.nr_tables = 0; }, false, ""},
        {[](guest& g) { g.params.efi_info.efi_systab = 0; }, false,
         sim::warning_text("EFI config table not found.")},
        {[](guest& g) { g.firmware.unaccepted.version = 2; }, false, refusal},
        {[](guest& g) { g.firmware.unaccepted.unit_size = 3 * MiB; }, false, refusal},
        {[](guest& g) { g.firmware.unaccepted.unit_size = 0; }, false, refusal},
    };
    for (const auto& test : cases) {
        guest g(tdx);
        g.firmware.name_tables_in(g.params);
        test.spoil(g);
        // A run that halts never assigns this, so it has to start as false.
        bool found = false;
        sim::run([&] { found = find_unaccepted_table(); });
        EXPECT_EQ(found, test.found);
        // The pointer must stay null after a refusal too, so it may not be set before the table
        // has been checked.
        EXPECT_EQ(unaccepted_table, found ? &g.firmware.unaccepted : nullptr);
        EXPECT_EQ(g.serial.text(), test.text);
    }
}

// A core may need more room to run in than its file takes unpacked, and touches all of it.
TEST(UnacceptedMemory, TheDecompressorAcceptsAllThatTheCoreWillRunIn) {
    constexpr u64 output = 16 * MiB;
    constexpr memory_region withheld{output, 32 * MiB};
    guest g(tdx);
    // Without this the core could be moved to a random address, and the check below expects it at
    // `output`.
    g.set_cmdline("nokaslr");
    g.firmware.withhold(g.host, withheld);
    g.firmware.name_tables_in(g.params);
    sim::tiny_core{}.pack();
    // One byte over 8 MiB forces the rounding up to 10 MiB. The other 22 MiB withheld must stay
    // unaccepted, which shows that no more is taken than needed.
    sim::layout.kernel_runtime_size = 8 * MiB + 1;
    constexpr u64 runs_up_to = output + 10 * MiB;  // In whole 2 MiB pages.

    ASSERT_EQ(sim::run([&] { decompressor_main(g.params, output); }), sim::outcome::returned);
    for (u64 page = withheld.start; page < withheld.end(); page += page_size)
        ASSERT_EQ(g.host.status_of(page) == page_status::usable, page < runs_up_to) << page;
}

}  // namespace
