#include "cc_guest/acceptance/unaccepted_memory.h"

#include <algorithm>

#include "cc_guest/acceptance/bitmap.h"
#include "cc_guest/acceptance/platform.h"
#include "runtime/boot_params.h"
#include "runtime/errors.h"
#include "runtime/firmware_tables.h"

efi_unaccepted_memory* unaccepted_table;

namespace {

// Accepts what lies outside [lowest, highest) and cuts it off the range, which may leave nothing.
void accept_outside(u64 lowest, u64 highest, u64& start, u64& end) {
    if (start < lowest) {
        const u64 cut = std::min(end, lowest);
        accept_memory_platform(start, cut);
        start = cut;
    }
    if (end > highest) {
        const u64 cut = std::max(start, highest);
        accept_memory_platform(cut, end);
        end = cut;
    }
}

}  // namespace

bool find_unaccepted_table() {
    const boot_params& params = *active_boot_params;
    if (efi_boot_kind(params) == firmware_kind::none)
        return false;

    u64 tables;
    u32 count;
    if (efi_config_table_location(params, &tables, &count) != 0) {
        report_warning("EFI config table not found.");
        return false;
    }
    auto* table = pointer_to<efi_unaccepted_memory>(
        efi_config_lookup(params, tables, count, UNACCEPTED_MEMORY_TABLE_GUID));
    if (!table)
        return false;
    if (!table->is_understood())
        halt_with_error("Unknown version of unaccepted memory table\n");
    unaccepted_table = table;
    return true;
}

void mark_unaccepted_range(u64 start, u64 end) {
    // It takes two units to be sure of one that is aligned.
    if (!unaccepted_table || end - start < 2 * u64{unaccepted_table->unit_size})
        return accept_memory_platform(start, end);

    const u64 unit = unaccepted_table->unit_size;
    const memory_region covered = unaccepted_table->coverage();
    accept_outside(align_up(start, unit), align_down(end, unit), start, end);
    accept_outside(covered.start, covered.end(), start, end);
    if (start < end)
        bits_set_range(unaccepted_table->bitmap(), (start - covered.start) / unit,
                       (end - start) / unit);
}

void accept_memory(u64 start, u64 size) {
    if (!unaccepted_table || start + size < unaccepted_table->phys_base)
        return;

    u8* bitmap = unaccepted_table->bitmap();
    const u64 unit = unaccepted_table->unit_size;
    const auto [base, covered_size] = unaccepted_table->coverage();
    const u64 first = (std::max(start, base) - base) / unit;
    const u64 stop = align_up(std::min(start + size - base, covered_size), unit) / unit;

    for (u64 run = next_set_bit(bitmap, stop, first); run < stop;) {
        const u64 run_end = next_clear_bit(bitmap, stop, run);
        accept_memory_platform(base + run * unit, base + run_end * unit);
        bits_clear_range(bitmap, run, run_end - run);
        run = next_set_bit(bitmap, stop, run_end);
    }
}
