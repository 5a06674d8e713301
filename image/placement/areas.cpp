#include "placement/areas.h"

#include <span>

#include "formats/payload.h"
#include "placement/memory_options.h"

u64 placement_slot_total;

namespace {

struct placement_area {
    u64 start;
    u64 slot_count;
};

constexpr int placement_area_capacity = 100;

placement_area placement_areas[placement_area_capacity];
int placement_area_count;

void append_area(u64 start, u64 end, u64 image_size) {
    if (end < start + image_size || placement_areas_full())
        return;
    const u64 slot_count = (end - start - image_size) / kernel_alignment + 1;
    placement_areas[placement_area_count++] = {start, slot_count};
    placement_slot_total += slot_count;
}

// Takes the region's lowest whole 1 GiB pages, as many as are still wanted.
memory_region withhold_1g_pages(memory_region region) {
    const u64 start = align_up(region.start, GiB);
    const u64 whole_pages = start < region.end() ? (region.end() - start) / GiB : 0;
    const u64 withheld = std::min(whole_pages, reserved_1g_pages);
    reserved_1g_pages -= withheld;
    return {start, withheld * GiB};
}

}  // namespace

bool placement_areas_full() {
    return placement_area_count == placement_area_capacity;
}

void kaslr_add_area(memory_region region, u64 image_size) {
    const memory_region withheld = withhold_1g_pages(region);
    if (withheld.size == 0) {
        append_area(region.start, region.end(), image_size);
    } else {
        append_area(region.start, withheld.start, image_size);
        append_area(withheld.end(), region.end(), image_size);
    }
}

u64 placement_slot_address(u64 index) {
    for (const placement_area& area : std::span(placement_areas, placement_area_count)) {
        if (index < area.slot_count)
            return area.start + index * kernel_alignment;
        index -= area.slot_count;
    }
    return 0;
}
