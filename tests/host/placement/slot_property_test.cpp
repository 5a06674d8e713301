// Random machines, on which the slots that placement can draw must be exactly those that a model
// finds by trying every address.

#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "placement/entropy.h"
#include "placement/kaslr.h"
#include "runtime/boot_params.h"

namespace {

// Slots lie on multiples of this, so it is also the grain at which the random addresses are made
// to cluster.
constexpr u64 slot_step = 2 * MiB;

// What a machine means for placement, apart from how it is written down.
struct model {
    u64 core_size;
    // No slot may start below this, even in usable memory.
    u64 minimum;
    u64 limit = bit(46);
    u64 huge_pages = 0;
    std::vector<memory_region> usable;
    // Empty means no restriction, not that nothing is allowed.
    std::vector<memory_region> immovable;
    std::vector<memory_region> avoided;

    // The range has to fit into one memory entry and one immovable entry. A range across two
    // adjoining entries does not count, even if both are usable.
    bool is_free(memory_region range, memory_region memory, memory_region fixed) const {
        const auto lies_in = [range](memory_region outer) {
            return range.start >= outer.start && range.end() <= outer.end();
        };
        if (!lies_in(memory) || !lies_in(fixed) || range.start < minimum || range.end() > limit)
            return false;
        return std::ranges::none_of(avoided, [range](auto item) { return item.overlaps(range); });
    }

    // In the order of the memory map, and within an entry in that of the SRAT.
    std::vector<u64> free_ranges(u64 size, u64 alignment) const {
        std::vector<u64> found;
        for (const memory_region memory : usable)
            for (const memory_region fixed :
                 immovable.empty() ? std::vector<memory_region>{{0, all_ones}} : immovable)
                for (u64 start = align_down(memory.start, alignment); start < memory.end();
                     start += alignment)
                    if (is_free({start, size}, memory, fixed))
                        found.push_back(start);
        return found;
    }

    // Takes the first free pages of 1 GiB, as many as were asked for or as there are. They are
    // chosen before any slot, by the same rules of limit and avoidance.
    std::vector<u64> withheld_pages() const {
        std::vector<u64> pages = free_ranges(GiB, GiB);
        pages.resize(std::min<size_t>(pages.size(), huge_pages));
        return pages;
    }

    std::vector<u64> legal_slots() const {
        std::vector<u64> slots = free_ranges(core_size, slot_step);
        for (const u64 page : withheld_pages())
            std::erase_if(slots, [&](u64 slot) {
                // A partial overlap is enough to lose a slot. With a page withheld at 1 GiB and a
                // core of 60 MiB, a slot at 964 MiB ends just below the page and stays, while one
                // at 966 MiB goes.
                return memory_region{slot, core_size}.overlaps({page, GiB});
            });
        return slots;
    }
};

// Builds a machine in the simulator and its model side by side.
class random_machine {
public:
    // The order of the steps counts. The span and the shuffled boundaries are needed by house(),
    // and the boot parameters need their place before any step writes to them. The same seed
    // replays the same sequence of draws, so a seed in a failure message leads back to its
    // machine.
    explicit random_machine(u32 seed) : random_(seed) {
        span_ = one_of<u64>({256 * MiB, 1 * GiB, 8 * GiB, 8 * GiB});
        truth.core_size = one_of<u64>({2, 2, 4, 14, 60}) * MiB;
        // Starting at 4 MiB keeps the housed records clear of the ACPI tables and the firmware
        // map, which lie at fixed addresses lower down.
        for (u64 boundary = 2 * slot_step; boundary < std::min(span_, sim::ram_end);
             boundary += slot_step)
            free_boundaries_.push_back(boundary);
        std::ranges::shuffle(free_boundaries_, random_);

        active_boot_params = pointer_to<boot_params>(house(sizeof(boot_params)));
        add_image();
        add_initrd();
        add_setup_data();
        add_cmdline();
        if (chance(50))
            add_e820_map();
        else
            add_firmware_map();
        if (chance(40))
            add_srat();
        set_entropy(random_());
    }

    model truth;
    u64 input;
    u64 output;
    std::string cmdline;

private:
    static boot_params& params() { return *active_boot_params; }

    // The bound must not be 0, since it is a divisor.
    u64 below(u64 bound) { return random_() % bound; }
    bool chance(u64 percent) { return below(100) < percent; }

    template <typename T>
    T one_of(std::initializer_list<T> choices) {
        // Repeating a value in the list raises its weight: among {2, 2, 4, 14, 60} the value 2
        // comes up two times in five.
        return choices.begin()[below(choices.size())];
    }

    // Mistakes hide at the slots' edges, so most addresses lie on one or a byte from it.
    u64 edgy(u64 bound) {
        const u64 grain = bound > GiB && chance(30) ? GiB : slot_step;
        // Adding all_ones wraps round to one byte less. The bound must be at least one grain, and
        // the result can pass it by up to an offset: for 4 MiB the multiples are 2 and 4 MiB,
        // before the offset is added.
        return (1 + below(bound / grain)) * grain +
               one_of<u64>({0, 0, 0, 1, all_ones, page_size, below(slot_step)});
    }

    memory_region some_range() {
        const u64 start = edgy(span_);
        // The size is worked out from the end, so that the end is edgy too. From 4 MiB + 1 the
        // start rounds up to 6 MiB; adding 2 MiB - 1 puts the end at 8 MiB - 1 and makes the size
        // 4 MiB - 2.
        return {start, align_up(start, slot_step) + edgy(span_ / 16) - start};
    }

    // Disjoint ranges in any order; most touch a neighbour.
    std::vector<memory_region> partition(u64 count, u64 grain) {
        // One more cut than ranges is needed, and the two outer cuts are there from the start, so
        // a count of 1 gives the whole span. Cuts may coincide, which makes an empty range. A
        // twentieth of the ranges are dropped to leave holes, but never a sole one.
        std::vector<u64> cuts{0, span_};
        while (cuts.size() <= count)
            cuts.push_back(align_down(edgy(span_), grain));
        std::ranges::sort(cuts);

        std::vector<memory_region> ranges;
        for (size_t i = 1; i < cuts.size(); ++i)
            if (count == 1 || chance(95))
                ranges.push_back({cuts[i - 1], cuts[i] - cuts[i - 1]});
        std::ranges::shuffle(ranges, random_);
        return ranges;
    }

    std::vector<memory_region> memory_map_ranges(u64 most, u64 grain) {
        // The largest counts can bring more areas than placement keeps, which the test needs for
        // its case of a full table.
        return partition(one_of<u64>({1, 2, 3, 5, 12, 40, most}), grain);
    }

    // Finds real memory for a record that the core must not overwrite.
    u64 house(u64 size) {
        // The record starts on the boundary, starts one byte below it, reaches one byte over it or
        // ends right at it. Each boundary is used once and the next is 2 MiB away, so records far
        // smaller than that cannot collide.
        const u64 start = free_boundaries_.back() - one_of<u64>({0, 1, size - 1, size});
        free_boundaries_.pop_back();
        truth.avoided.push_back({start, size});
        return start;
    }

    void add_image() {
        output = 16 * MiB + (chance(50) ? 0 : below(span_ / slot_step) * slot_step);
        params().hdr.init_size = static_cast<u32>(truth.core_size + edgy(4 * MiB));
        // The input may begin anywhere inside the core's future place. What must be avoided runs
        // from there to the end of the output buffer, whose size exceeds the core's, so the length
        // stays positive.
        input = output + below(truth.core_size);
        // An image loaded high does not push the minimum above 512 MiB.
        truth.minimum = std::min(output, 512 * MiB);
        truth.avoided.push_back({input, output + params().hdr.init_size - input});
    }

    void add_initrd() {
        if (chance(70))
            set_initrd(params(), truth.avoided.emplace_back(some_range()));
    }

    void add_setup_data() {
        for (u64 count = below(6); count > 0; --count) {
            // The payload has to hold a setup_indirect in any case, because one is written into
            // nodes of both types.
            const auto length = static_cast<u32>(sizeof(setup_indirect) + below(5000));
            const setup_type type = one_of({setup_type_pci_rom, setup_type_indirect});
            const setup_type inner_type = chance(80) ? setup_type_pci_rom : setup_type_indirect;
            const memory_region target = some_range();

            const setup_data& node =
                push_node(params(), house(sizeof(setup_data) + length), type, length);
            *node.data<setup_indirect>() = {inner_type, 0, target.size, target.start};
            // The node itself is avoided already, through house(). Its target counts only behind
            // an indirect node whose inner type is not indirect again; in the other combinations
            // it is a decoy, and avoiding it would make legal slots vanish.
            if (type == setup_type_indirect && inner_type != setup_type_indirect)
                truth.avoided.push_back(target);
        }
    }

    std::string written(u64 number) {
        std::ostringstream text;
        // Whole MiB use the suffix and other numbers are written in full: 4 MiB becomes "4M", and
        // one byte more becomes "4194305" or "0x400001".
        if (number % MiB == 0)
            text << number / MiB << 'M';
        else
            text << std::showbase << (chance(50) ? std::hex : std::dec) << number;
        return text.str();
    }

    void add_cmdline() {
        cmdline = "quiet";
        if (chance(30)) {
            truth.limit = edgy(span_);
            cmdline += one_of({" mem=", " memmap="}) + written(truth.limit);
        }
        if (chance(40)) {
            truth.huge_pages = below(4);
            cmdline += " hugepagesz=1G hugepages=" + std::to_string(truth.huge_pages);
        }
        // At most four reservations, so the line never has more than placement keeps. The first
        // must open its own option, since a comma would attach it to whatever option came before.
        for (u64 count = below(5), i = 0; i < count; ++i) {
            const memory_region range = truth.avoided.emplace_back(some_range());
            cmdline += i == 0 || chance(50) ? " memmap=" : ",";
            cmdline += written(range.size) + one_of({'$', '#', '!'}) + written(range.start);
        }

        // The line gets its place last, when its length is known. The extra byte covers the
        // terminator, which must not be overwritten either.
        const u64 address = house(cmdline.size() + 1);
        sim::write_physical(address, cmdline);
        set_cmdline_address(params(), address);
    }

    void add_e820_map() {
        for (const memory_region range : memory_map_ranges(e820_table_capacity, 1)) {
            const e820_type type = chance(85) ? e820_type::ram
                                              : one_of({e820_type::reserved, e820_type::acpi,
                                                        e820_type::pmem, e820_type::soft_reserved});
            params().e820_table[params().e820_entries++] = {range.start, range.size, type};
            if (type == e820_type::ram)
                truth.usable.push_back(range);
        }
    }

    void add_firmware_map() {
        constexpr u32 address = 0x80000;
        // The descriptors may lie further apart than their own 40 bytes, so a reader has to step
        // by the size that the boot parameters state.
        const u32 stride = one_of<u32>({40, 48, 64});
        const u64 mirrored_percent = one_of<u64>({0, 0, 60});

        u32 size = 0;
        bool any_mirrored = false;
        std::vector<memory_region> mirrored;
        for (const memory_region range : memory_map_ranges(400, page_size)) {
            const u32 type = chance(80) ? one_of<u32>({7, 7, 15}) : static_cast<u32>(below(24));
            const bool is_mirrored = chance(mirrored_percent);
            const bool soft_reserved = chance(10);
            put(address + size, efi_memory_descriptor{.type = memory_type{type},
                                                      .physical_start = range.start,
                                                      .number_of_pages = range.size / page_size,
                                                      .attribute = 0xf | u64{is_mirrored} << 16 |
                                                                   u64{soft_reserved} << 18});
            size += stride;

            // A mirrored descriptor counts here whatever its type is. If none of the mirrored ones
            // is usable, the model ends up without usable memory, although ordinary free memory
            // exists.
            any_mirrored |= is_mirrored;
            // Types 7 and 15 can also come from the draw below 24, so this tests the number and
            // not the way it was chosen. Soft-reserved memory is left out even when its type fits.
            if ((type == 7 || type == 15) && !soft_reserved)
                (is_mirrored ? mirrored : truth.usable).push_back(range);
        }
        if (any_mirrored)
            truth.usable = mirrored;

        params().efi_info = {.efi_loader_signature =
                                 one_of({efi_loader_signature_32, efi_loader_signature_64}),
                             .efi_memdesc_size = stride,
                             .efi_memmap = address,
                             .efi_memmap_size = size};
        // The firmware's map holds over this one.
        params().e820_table[params().e820_entries++] = {0, span_, e820_type::ram};
    }

    void add_srat() {
        std::vector<affinity> entries;
        for (const memory_region range : partition(1 + below(6), 1)) {
            const bool pluggable = chance(30);
            entries.push_back({range, pluggable ? 3U : 1U});
            // Empty ranges are left out, as the collector leaves them out. If nothing remains, the
            // model places no restriction, just as with no SRAT.
            if (!pluggable && range.size != 0)
                truth.immovable.push_back(range);
        }
        put_acpi_tables(params(), entries);
    }

    sim::decompressor pc_;
    std::mt19937_64 random_;
    u64 span_;
    std::vector<u64> free_boundaries_;
};

class SlotProperty : public testing::TestWithParam<u32> {};

TEST_P(SlotProperty, TheDrawableSlotsAreTheLegalOnes) {
    constexpr u32 machines = 1500;
    u32 without_room = 0;
    u32 with_full_table = 0;
    u32 with_withheld_pages = 0;

    // Parameter 0 covers seeds 0 to 1499 and parameter 3 covers 4500 to 5999, so the instances
    // share no machine.
    for (u32 seed = GetParam() * machines; seed < (GetParam() + 1) * machines; ++seed) {
        const random_machine machine(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + machine.cmdline);
        u64 output = machine.output;
        u64 virt_addr = kernel_load_address;
        kaslr_place_kernel(machine.input, output, machine.truth.core_size, virt_addr);

        const std::vector<u64> drawable = drawable_slots();
        std::vector<u64> legal = machine.truth.legal_slots();
        // A full area table may cut the list short, but what it holds must still be the first
        // legal slots in order. Without the check for fullness, a slot that was merely lost would
        // pass unnoticed.
        if (placement_areas_full() && drawable.size() < legal.size()) {
            legal.resize(drawable.size());
            ++with_full_table;
        }
        ASSERT_EQ(drawable, legal);

        // The simulated entropy stands still, so this is the number that placement drew.
        const u64 draw = kaslr_get_random_long("");
        // With 10 legal slots and a draw of 23, slot 3 must have been chosen. With none, the
        // output has to come back untouched.
        ASSERT_EQ(output, legal.empty() ? machine.output : legal[draw % legal.size()]);
        without_room += legal.empty();
        with_withheld_pages += !machine.truth.withheld_pages().empty();
    }

    // The machines must go on reaching the interesting cases.
    EXPECT_GT(without_room, 0U);
    // Too many machines without room would leave few real comparisons: fewer than 500 of the 1500
    // may be like that, and more than 30 have to withhold pages.
    EXPECT_LT(without_room, machines / 3);
    EXPECT_GT(with_full_table, 0U);
    EXPECT_GT(with_withheld_pages, machines / 50);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SlotProperty, testing::Range(0U, 4U));

}  // namespace
