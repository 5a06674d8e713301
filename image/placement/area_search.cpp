#include "placement/area_search.h"

#include "formats/payload.h"
#include "placement/areas.h"
#include "placement/avoided_ranges.h"
#include "placement/immovable_ranges.h"
#include "placement/memory_options.h"
#include "runtime/boot_params.h"
#include "runtime/firmware_tables.h"
#include "runtime/soft_reserve.h"

namespace {

// Records the gaps between the avoided items.
void kaslr_split_region(u64 start, u64 size, u64 minimum, u64 image_size) {
    const u64 end = std::min(start + size, memory_limit);
    start = std::max(start, minimum);

    while (start < end && !placement_areas_full()) {
        start = align_up(start, kernel_alignment);
        if (start + image_size > end)
            return;

        const std::optional<memory_region> obstacle = lowest_avoided_in({start, end - start});
        const u64 gap_end = obstacle ? obstacle->start : end;
        if (gap_end >= start + image_size)
            kaslr_add_area({start, gap_end - start}, image_size);
        start = obstacle ? obstacle->end() : end;
    }
}

// Returns whether the table is full.
bool kaslr_scan_region(memory_region region, u64 minimum, u64 image_size) {
    if (immovable_range_count == 0)
        kaslr_split_region(region.start, region.size, minimum, image_size);

    for (const memory_region& immovable : std::span(immovable_ranges, immovable_range_count)) {
        const u64 start = std::max(region.start, immovable.start);
        const u64 end = std::min(region.end(), immovable.end());
        if (start < end)
            kaslr_split_region(start, end - start, minimum, image_size);
    }
    return placement_areas_full();
}

bool is_mirrored(const efi_memory_descriptor& memory) {
    return memory.attribute & memory_attribute::more_reliable;
}

bool has_mirrored_memory(const efi_memory_map& map) {
    for (const efi_memory_descriptor& memory : map)
        if (is_mirrored(memory))
            return true;
    return false;
}

bool is_free(const efi_memory_descriptor& memory) {
    if ((memory.attribute & memory_attribute::specific_purpose) && soft_reserve_honoured())
        return false;
    return memory.type == memory_type::conventional || memory.type == memory_type::unaccepted;
}

void scan_firmware_map(const efi_memory_map& map, u64 minimum, u64 image_size) {
    // Where some memory is mirrored, the core belongs there.
    const bool mirrored_only = has_mirrored_memory(map);
    for (const efi_memory_descriptor& memory : map) {
        const bool usable = is_free(memory) && (!mirrored_only || is_mirrored(memory));
        if (usable && kaslr_scan_region(memory.region(), minimum, image_size))
            return;
    }
}

void scan_e820_map(std::span<const boot_e820_entry> map, u64 minimum, u64 image_size) {
    for (const boot_e820_entry& entry : map) {
        const bool usable = entry.type == e820_type::ram;
        if (usable && kaslr_scan_region({entry.addr, entry.size}, minimum, image_size))
            return;
    }
}

}  // namespace

void find_placement_areas(u64 minimum, u64 image_size) {
    const boot_params& params = *active_boot_params;
    if (efi_boot_kind(params) != firmware_kind::none)
        scan_firmware_map(efi_memory_map_of(params), minimum, image_size);
    else
        scan_e820_map(e820_map_of(params), minimum, image_size);
}
