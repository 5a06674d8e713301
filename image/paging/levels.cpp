#include "paging/levels.h"

#include "base/c_library.h"
#include "base/storage.h"
#include "common/cpu_probe.h"
#include "machine/long_mode.h"
#include "machine/physical_memory.h"
#include "machine/processor.h"
#include "paging/trampoline.h"
#include "runtime/boot_params.h"
#include "runtime/cmdline.h"
#include "runtime/firmware_tables.h"

SURVIVES_MOVE u32 la57_enabled = 0;
SURVIVES_MOVE u32 pgdir_shift = p4d_shift;
SURVIVES_MOVE u32 ptrs_per_p4d = 1;

namespace {

// Borrowed from low memory for the length of the switch.
struct trampoline_area {
    page_table top_table;
    u8 code[page_size];
};

USED_BEFORE_MOVE u8 trampoline_save[sizeof(trampoline_area)];

// Where the firmware's own data begins below 640 KiB, as far as it can be believed.
u64 low_memory_limit(const boot_params& params) {
    constexpr u64 lowest = 0x20000;
    constexpr u64 highest = 0x9f000;
    if (efi_boot_kind(params) != firmware_kind::none)
        return highest;

    u64 limit = machine::read_physical_word(bios_data::base_memory_kib) * KiB;
    if (limit < lowest || limit > highest)
        limit = highest;
    const u64 ebda = machine::read_physical_word(bios_data::ebda_segment) * paragraph_size;
    if (ebda > lowest && ebda < limit)
        limit = ebda;
    return align_down(limit, page_size);
}

u64 find_trampoline_area(const boot_params& params) {
    const u64 limit = low_memory_limit(params);
    const std::span map = e820_map_of(params);
    for (auto entry = map.rbegin(); entry != map.rend(); ++entry) {
        if (entry->type != e820_type::ram || entry->addr >= limit)
            continue;
        const u64 end = align_down(std::min(entry->addr + entry->size, limit), page_size);
        if (end >= entry->addr + sizeof(trampoline_area))
            return end - sizeof(trampoline_area);
    }
    return limit - sizeof(trampoline_area);
}

void switch_levels(trampoline_area& area, page_table& top_table) {
    memcpy(trampoline_save, &area, sizeof area);
    memset(&area, 0, sizeof area);

    install_trampoline(address_of(area.code));
    if (la57_enabled)
        build_five_level_top(area.top_table);
    else
        area.top_table = first_four_level_table();
    machine::call_code_at(address_of(area.code), address_of(&area.top_table));

    top_table = area.top_table;
    machine::write_cr3(address_of(&top_table));
    memcpy(&area, trampoline_save, sizeof area);
}

}  // namespace

bool cpu_offers_five_levels() {
    return machine::cpuid_query(cpuid_standard_max).eax >= cpuid_structured_features &&
           (machine::cpuid_query(cpuid_structured_features).ecx & mask_of(cpu_feature::la57));
}

void adjust_paging_levels(boot_params& params, page_table& top_table) {
    sanitize_boot_params(params);
    active_boot_params = &params;

    const bool wanted = !cmdline_has_flag("no5lvl") && cpu_offers_five_levels();
    if (wanted) {
        la57_enabled = 1;
        pgdir_shift = five_level_top_shift;
        ptrs_per_p4d = entries_per_table;
    }
    if (wanted != five_levels_active())
        switch_levels(*pointer_to<trampoline_area>(find_trampoline_area(params)), top_table);
}
