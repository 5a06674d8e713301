/*
 * Makes sure the core gets a table that describes unaccepted memory. A table already installed by
 * the firmware wins; otherwise the span of unaccepted descriptors sets the size of a new, zeroed
 * bitmap, which is installed under the same GUID. unaccepted_table is set only after the chosen
 * table has proved usable or was installed, and no table is made when there is no unaccepted
 * memory.
 */
#include "firmware_stub/unaccepted_table.h"

#include <algorithm>
#include <optional>

#include "base/c_library.h"
#include "cc_guest/acceptance/unaccepted_memory.h"
#include "firmware_stub/log.h"
#include "firmware_stub/memory.h"

namespace {

constexpr u64 unit_size = large_page_size;

// The whole units from the first unaccepted byte to the last.
std::optional<memory_region> unaccepted_span(const efi_memory_map& descriptors) {
    // Start values that any real range replaces; a `lowest` still at all_ones means that none was
    // found.
    u64 lowest = all_ones;
    u64 highest = 0;
    for (const efi_memory_descriptor& range : descriptors) {
        if (range.type != memory_type::unaccepted)
            continue;
        lowest = std::min(lowest, range.region().start);
        highest = std::max(highest, range.region().end());
    }
    if (lowest == all_ones)
        return std::nullopt;
    // Rounds outwards: with units of 2 MiB, 0x300000 to 0x500000 becomes 0x200000 to 0x600000.
    // Accepted memory between two unaccepted ranges is part of the span as well.
    const u64 start = align_down(lowest, unit_size);
    return memory_region{start, align_up(highest, unit_size) - start};
}

efi_status adopt_table(efi_unaccepted_memory& table) {
    // The layout is checked before the pointer is published, so later code never works on an
    // unknown one.
    if (!table.is_understood()) {
        stub_log(STUB_ERROR "Unknown version of unaccepted memory table\n");
        return efi_status::unsupported;
    }
    unaccepted_table = &table;
    return efi_status::success;
}

efi_status install_empty_table(memory_region span) {
    constexpr u64 covered_by_byte = efi_unaccepted_memory::units_per_byte * unit_size;
    // Rounded up so that a partly used last byte counts. If a byte covered 16 MiB, a span of 20
    // MiB would need 2 bytes, and the room below would be 8.
    const u64 bitmap_size = align_up(span.size, covered_by_byte) / covered_by_byte;
    // The core reads the bitmap by the word.
    const u64 bitmap_room = align_up(bitmap_size, sizeof(u64));

    pool_block<efi_unaccepted_memory> table;
    // A memory type that stays intact after boot services end.
    efi_status status = table.allocate(memory_type::acpi_reclaim, sizeof *table + bitmap_room);
    if (failed(status)) {
        stub_log(STUB_ERROR "Failed to allocate unaccepted memory config table\n");
        return status;
    }
    *table = {.version = efi_unaccepted_memory::current_version,
              .unit_size = unit_size,
              .phys_base = span.start,
              .size = bitmap_size};
    // Pool memory comes with arbitrary contents, so the padding that fills the last word is
    // cleared too.
    memset(table->bitmap(), 0, bitmap_room);

    status = install_table(UNACCEPTED_MEMORY_TABLE_GUID, table.get());
    if (failed(status)) {
        table.reset();
        stub_log(STUB_ERROR "Failed to install unaccepted memory config table!\n");
        return status;
    }
    unaccepted_table = table.release();  // The core owns it from here.
    return efi_status::success;
}

}  // namespace

efi_status create_unaccepted_table(u32 descriptor_count, const boot_memory_map& map) {
    if (void* installed = find_config_table(UNACCEPTED_MEMORY_TABLE_GUID))
        return adopt_table(*static_cast<efi_unaccepted_memory*>(installed));

    // The walk steps by the firmware's descriptor size, and the caller's count bounds it.
    const std::optional<memory_region> span = unaccepted_span(
        {map.descriptors_address(), descriptor_count * map.descriptor_size, map.descriptor_size});
    return span ? install_empty_table(*span) : efi_status::success;
}
