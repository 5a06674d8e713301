#include "placement/avoided_ranges.h"

#include "formats/setup_data.h"
#include "runtime/boot_params.h"
#include "runtime/cmdline.h"

namespace {

enum avoided_index { image_range, initrd_range, cmdline_range, params_range, first_memmap_range };

constexpr int memmap_range_capacity = 4;

// An unused entry is {0, 0}, which overlaps nothing.
memory_region avoided_ranges[first_memmap_range + memmap_range_capacity];
int memmap_range_count;

std::optional<memory_region> indirect_target_of(const setup_data& node) {
    if (node.type != setup_type_indirect)
        return std::nullopt;
    const setup_indirect& target = *node.data<setup_indirect>();
    if (target.type == setup_type_indirect)
        return std::nullopt;
    return memory_region{target.addr, target.len};
}

}  // namespace

void avoid_boot_data(u64 input, u64 output) {
    const boot_params& params = *active_boot_params;
    avoided_ranges[image_range] = {input, output + params.hdr.init_size - input};
    avoided_ranges[initrd_range] = initrd_of(params);
    if (const u64 cmdline = cmdline_address())
        avoided_ranges[cmdline_range] = {cmdline, cmdline_length() + 1};
    avoided_ranges[params_range] = region_of(params);
}

bool room_for_memmap_range() {
    return memmap_range_count < memmap_range_capacity;
}

void avoid_memmap_range(memory_region range) {
    // An end that wrapped round would protect nothing.
    range.size = std::min(range.size, all_ones - range.start);
    avoided_ranges[first_memmap_range + memmap_range_count++] = range;
}

std::optional<memory_region> lowest_avoided_in(memory_region region) {
    std::optional<memory_region> lowest;
    const auto consider = [&](memory_region item) {
        if (item.overlaps(region) && (!lowest || item.start < lowest->start))
            lowest = item;
    };

    for (const memory_region& range : avoided_ranges)
        consider(range);
    for (const setup_data& node : setup_data_list(*active_boot_params)) {
        consider(node.region());
        if (const std::optional<memory_region> target = indirect_target_of(node))
            consider(*target);
    }
    return lowest;
}
