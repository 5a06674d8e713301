#include "firmware_stub/memory.h"

#include <algorithm>

namespace {

// Installing a table may change the map, so that comes before the reading.
efi_status install_and_read(boot_memory_map& map) {
    if (const efi_status status = install_table(BOOT_MEMORY_MAP_GUID, &map); failed(status))
        return status;
    const efi_status status = refresh_memory_map(map);
    if (failed(status))
        install_table(BOOT_MEMORY_MAP_GUID, nullptr);
    return status;
}

}  // namespace

efi_status alloc_pages_below(u64 size, u64* address, u64 highest) {
    u64 place = align_down(std::min(highest, firmware_address_limit()) + 1, page_size) - 1;
    const efi_status status = efi::allocate_pages(
        allocate_type::max_address, memory_type::loader_data, pages_for(size), &place);
    if (!failed(status))
        *address = place;
    return status;
}

void stub_free_pages(u64 size, u64 address) {
    if (size != 0)
        efi::free_pages(address, pages_for(size));
}

efi_status page_block::allocate(u64 size, u64 highest) {
    const efi_status status = alloc_pages_below(size, &region_.start, highest);
    if (!failed(status))
        region_.size = size;
    return status;
}

efi_status fetch_memory_map(pool_block<boot_memory_map>& map, map_use use) {
    boot_memory_map head{};
    if (efi::get_memory_map(&head.map_size, nullptr, &head.map_key, &head.descriptor_size,
                            &head.descriptor_version) != efi_status::buffer_too_small)
        return efi_status::load_error;
    head.buffer_size = head.map_size + spare_descriptors * head.descriptor_size;

    const bool install = use == map_use::install;
    const memory_type type = install ? memory_type::acpi_reclaim : memory_type::loader_data;
    if (const efi_status status = map.allocate(type, sizeof head + head.buffer_size);
        failed(status))
        return status;
    *map = head;

    const efi_status status = install ? install_and_read(*map) : refresh_memory_map(*map);
    if (failed(status))
        map.reset();
    return status;
}

efi_status refresh_memory_map(boot_memory_map& map) {
    map.map_size = map.buffer_size;
    return efi::get_memory_map(&map.map_size, pointer_to(map.descriptors_address()), &map.map_key,
                               &map.descriptor_size, &map.descriptor_version);
}
