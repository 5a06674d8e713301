#include "placement/kaslr.h"

#include <optional>

#include "formats/payload.h"
#include "paging/levels.h"
#include "placement/area_search.h"
#include "placement/areas.h"
#include "placement/avoided_ranges.h"
#include "placement/entropy.h"
#include "placement/immovable_ranges.h"
#include "placement/memory_options.h"
#include "runtime/boot_params.h"
#include "runtime/cmdline.h"
#include "runtime/errors.h"

namespace {

void gather_restrictions(u64 input, u64 output) {
    constexpr u64 four_level_limit = bit(46);
    constexpr u64 five_level_limit = bit(52);

    memory_limit = la57_enabled ? five_level_limit : four_level_limit;
    avoid_boot_data(input, output);
    scan_memory_options();
    immovable_range_count = collect_immovable_ranges();
}

// 0 when there is no slot.
u64 draw_slot() {
    if (placement_slot_total == 0)
        return 0;
    return placement_slot_address(kaslr_get_random_long("Physical") % placement_slot_total);
}

std::optional<u64> choose_physical_address(u64 default_output, u64 size) {
    // An image that was loaded high may still go down this far.
    constexpr u64 highest_minimum = 512 * MiB;

    const u64 placement_minimum =
        align_up(std::min(default_output, highest_minimum), kernel_alignment);
    if (placement_minimum + size > memory_limit || memmap_overflow)
        return std::nullopt;

    find_placement_areas(placement_minimum, size);
    const u64 address = draw_slot();
    if (address < placement_minimum || address + size > memory_limit) {
        report_warning("Invalid physical address chosen!\n");
        return std::nullopt;
    }
    return address != 0 ? std::optional(address) : std::nullopt;
}

u64 choose_virtual_base(u64 size) {
    const u64 slots = (kernel_window_size - kernel_load_address - size) / kernel_alignment + 1;
    return kernel_load_address + kaslr_get_random_long("Virtual") % slots * kernel_alignment;
}

}  // namespace

void kaslr_place_kernel(u64 input, u64& output, u64 output_size, u64& virt_addr) {
    if (cmdline_has_flag("nokaslr")) {
        report_warning("KASLR disabled: 'nokaslr' on cmdline.");
        return;
    }
    active_boot_params->hdr.loadflags |= loadflag::randomised;

    gather_restrictions(input, output);
    if (const std::optional<u64> address = choose_physical_address(output, output_size))
        output = *address;
    else
        report_warning("Physical KASLR disabled: no suitable memory region!");
    virt_addr = choose_virtual_base(output_size);
}
