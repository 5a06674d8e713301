/*
 * Picks the physical memory and the virtual base for the core. detect_memory_option leaves its
 * finding in memory_option_seen, which choose_kernel_placement reads, so detection has to run
 * first. One 64-bit seed is split: the upper half shifts the virtual base, the lower half picks
 * among free physical slots. alloc_random_slot counts the aligned positions in the firmware's
 * memory map, turns the random number into an index and allocates the pages there.
 */
#include "firmware_stub/placement.h"

#include <iterator>
#include <optional>
#include <string_view>

#include "base/c_library.h"
#include "base/text.h"
#include "firmware_stub/log.h"
#include "firmware_stub/memory.h"
#include "firmware_stub/options.h"
#include "firmware_stub/random.h"
#include "placement/entropy.h"
#include "runtime/image_layout.h"
#include "runtime/soft_reserve.h"

// Points into the constant table below, not into the command line, so it stays valid after
// detect_memory_option returns.
const char* memory_option_seen;

namespace {

// The order is a ranking: an earlier entry wins over a later one, wherever they stand on the line.
// The "=" is kept because the log prints the entry as it is.
constexpr char memory_options[][14] = {"mem=", "memmap=", "hugepages="};

// "mem=" stands for the option "mem".
constexpr std::string_view option_name(std::string_view text) {
    return text.substr(0, text.size() - 1);
}

// A number below `count`, in proportion to `random`.
u64 pick(u64 count, u32 random) {
    // With a count of 10 and a random of 0x80000000, the upper 32 bits of the product are 5. A
    // random of 0 or a count of 0 gives 0. The product must fit in 64 bits.
    return high_half(count * random);
}

// Memory that may be unplugged later is refused, since the core could not move out of it.
// Specific-purpose memory is refused only while soft reservation is honoured.
bool is_free_for_good(const efi_memory_descriptor& range) {
    using namespace memory_attribute;
    const u64 kept_out = hot_pluggable | (soft_reserve_honoured() ? specific_purpose : 0);
    return range.type == memory_type::conventional && !(range.attribute & kept_out);
}

// A slot is an aligned address from which `size` bytes fit inside one range and within [min, max].
// Slot numbers hold only while the fields stay the same, so total() and slot_at() must see the
// same required_attributes.
struct slot_search {
    u64 size;
    u64 align;
    u64 min;
    u64 max;
    u64 required_attributes;

    // May lie past the end of the range; slot_count then finds last < first and gives 0.
    u64 first_slot(const efi_memory_descriptor& range) const {
        return align_up(std::max(range.region().start, min), align);
    }

    u64 slot_count(const efi_memory_descriptor& range) const {
        if (!is_free_for_good(range) || (required_attributes & ~range.attribute))
            return 0;
        // `max` is the last usable byte, while a region's end is one past it, hence the -1.
        const u64 last_byte = std::min(range.region().end() - 1, max);
        // Keeps the subtraction below from wrapping.
        if (last_byte < size)
            return 0;
        const u64 first = first_slot(range);
        // For the range 0x100000 to 0x900000 with size 0x300000 and align and min 0x200000, first
        // is 0x200000 and last is 0x600000, which makes 3 slots.
        const u64 last = align_down(last_byte - size + 1, align);
        return last >= first ? (last - first) / align + 1 : 0;
    }

    u64 total(const efi_memory_map& map) const {
        u64 sum = 0;
        for (const efi_memory_descriptor& range : map)
            sum += slot_count(range);
        return sum;
    }

    // With counts of 3, 0 and 4, index 5 becomes 2 after the first range and lands on the third
    // slot of the last one. An index at or past the total gives nothing.
    std::optional<u64> slot_at(const efi_memory_map& map, u64 index) const {
        for (const efi_memory_descriptor& range : map) {
            const u64 count = slot_count(range);
            if (index < count)
                return first_slot(range) + index * align;
            index -= count;
        }
        return std::nullopt;
    }
};

u64 draw_placement_seed() {
    u64 seed = 0;
    // The status is not needed: without the protocol the seed stays 0, and the second source alone
    // decides.
    rng_read(sizeof seed, &seed);
    return seed ^ kaslr_get_random_long("EFI");
}

u64 random_virtual_base(u32 random) {
    // The room left once the core's whole runtime size is set aside, so that its end stays inside
    // the window.
    const u64 room = kernel_window_size - kernel_load_address - build_constants.kernel_runtime_size;
    return align_down(kernel_load_address + pick(room, random), kernel_alignment);
}

bool may_randomise_physical_address() {
    constexpr u32 uefi_2_0 = 0x00020000;
    if (stub_systab->hdr.revision <= uefi_2_0 && firmware_vendor_is(u"American Megatrends")) {
        stub_log(STUB_DEBUG "AMI firmware v2.0 or older detected - disabling physical KASLR\n");
        return false;
    }
    if (memory_option_seen) {
        stub_log(STUB_INFO "%s detected on the kernel command line - disabling physical KASLR\n",
                 memory_option_seen);
        return false;
    }
    return true;
}

}  // namespace

void detect_memory_option(const char* cmdline) {
    if (!cmdline)
        return;
    // Read as the core reads its options, so that "iomem=" or a quoted option cannot mislead. The
    // walk cuts the line up, and the core needs it whole.
    char line[cmdline_capacity];
    // Leaves a byte for the NUL; options beyond this length are not seen.
    const size_t length = strnlen(cmdline, cmdline_capacity - 1);
    memcpy(line, cmdline, length);
    line[length] = '\0';

    // The table's size means "none yet". Each match lowers the index: "hugepages=4 mem=1G" gives
    // 2, then 0. An option without a value does not count.
    size_t first_seen = std::size(memory_options);
    for_each_option(line, [&](std::string_view name, const char* value) {
        for (size_t i = 0; value && i < first_seen; ++i)
            if (name == option_name(memory_options[i]))
                first_seen = i;
        return first_seen != 0;
    });
    if (first_seen < std::size(memory_options))
        memory_option_seen = memory_options[first_seen];
}

efi_status choose_kernel_placement(boot_params& params, kernel_placement& placement) {
    placement = {.kernel_alloc_size = build_constants.needed_size(),
                 .virtual_base = kernel_load_address};
    // Stays 0, which picks the lowest-numbered slot, unless physical randomisation is allowed.
    u32 physical_choice = 0;
    if (!stub_opt_nokaslr) {
        const u64 placement_seed = draw_placement_seed();
        placement.virtual_base = random_virtual_base(high_half(placement_seed));
        if (may_randomise_physical_address())
            physical_choice = low_half(placement_seed);
        // Set even when only the virtual base was randomised.
        params.hdr.loadflags |= loadflag::randomised;
    }
    return alloc_random_slot(placement.kernel_alloc_size, kernel_alignment, &placement.address,
                             physical_choice, memory_type::loader_code, kernel_load_address,
                             firmware_address_limit());
}

efi_status alloc_random_slot(u64 size, u64 align, u64* address, u32 random, memory_type type,
                             u64 min, u64 max) {
    pool_block<boot_memory_map> copy;
    if (const efi_status status = fetch_memory_map(copy, map_use::private_copy); failed(status))
        return status;
    const efi_memory_map map = copy->descriptors();

    // The firmware hands out whole pages, so neither the alignment nor the size may be finer than
    // that.
    align = std::max(align, page_size);
    slot_search search{.size = align_up(size, page_size),
                       .align = align,
                       .min = min != 0 ? min : align,
                       .max = max,
                       .required_attributes = memory_attribute::more_reliable};
    // Ordinary memory serves only when no mirrored memory has room.
    if (search.total(map) == 0)
        search.required_attributes = 0;

    // With no slot at all, the index is 0 and slot_at finds nothing, which becomes
    // out_of_resources below.
    std::optional<u64> slot = search.slot_at(map, pick(search.total(map), random));
    if (!slot)
        return efi_status::out_of_resources;
    const efi_status status =
        efi::allocate_pages(allocate_type::address, type, pages_for(size), &*slot);
    // On failure the caller's address is left as it was.
    if (!failed(status))
        *address = *slot;
    return status;
}
