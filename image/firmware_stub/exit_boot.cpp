#include "firmware_stub/exit_boot.h"

#include "firmware_stub/e820.h"
#include "firmware_stub/memory.h"
#include "firmware_stub/options.h"
#include "firmware_stub/pci.h"
#include "firmware_stub/unaccepted_table.h"

namespace {

struct exit_boot_context {
    boot_params& params;
    efi_info& info;
};

// Sees each map that might be the last, and may make no firmware call.
using final_map_callback = efi_status (*)(const boot_memory_map& map, exit_boot_context& context);

efi_status fill_efi_info_cb(const boot_memory_map& map, exit_boot_context& context) {
    context.info = {
        .efi_loader_signature =
            firmware_is_64bit ? efi_loader_signature_64 : efi_loader_signature_32,
        .efi_systab = low_half(address_of(stub_systab)),
        .efi_memdesc_size = low_half(map.descriptor_size),
        .efi_memdesc_version = map.descriptor_version,
        .efi_memmap = low_half(map.descriptors_address()),
        .efi_memmap_size = low_half(map.map_size),
        .efi_systab_hi = high_half(address_of(stub_systab)),
        .efi_memmap_hi = high_half(map.descriptors_address()),
    };
    return efi_status::success;
}

// Only these two services may follow a first attempt, so the map's spare room has to do.
efi_status retry_exit(efi_handle image, boot_memory_map& map, exit_boot_context& context,
                      final_map_callback callback) {
    if (const efi_status status = refresh_memory_map(map); failed(status))
        return status;
    if (const efi_status status = callback(map, context); failed(status))
        return status;
    return efi::exit_boot_services(image, map.map_key);
}

exit_result leave_boot_services(efi_handle image, exit_boot_context& context,
                                final_map_callback callback) {
    if (stub_opt_disable_pci_dma)
        quiesce_pci_bus_masters();

    pool_block<boot_memory_map> table;
    if (const efi_status status = fetch_memory_map(table, map_use::install); failed(status))
        return {status};
    boot_memory_map& map = *table.release();  // The core owns it from here.
    if (const efi_status status = callback(map, context); failed(status))
        return {status};

    efi_status status = efi::exit_boot_services(image, map.map_key);
    // The firmware's own activity has changed the map since it was read.
    if (status == efi_status::invalid_parameter)
        status = retry_exit(image, map, context, callback);
    return {status, true};
}

efi_status allocate_extension(u64 descriptor_count, e820_extension& extension) {
    const u64 most_entries = descriptor_count + spare_descriptors;
    if (most_entries <= e820_table_capacity)
        return efi_status::success;

    const u64 size = e820_extension::size_for(most_entries - e820_table_capacity);
    pool_block<setup_data> node;
    const efi_status status = node.allocate(memory_type::loader_data, size);
    if (!failed(status))
        extension = {node.release(), size};  // Whether it is needed shows too late to free it.
    return status;
}

// Nothing can be allocated once the final map is known, so an earlier one gives the sizes.
efi_status allocate_for_final_map(e820_extension& extension) {
    pool_block<boot_memory_map> first;
    if (const efi_status status = fetch_memory_map(first, map_use::private_copy); failed(status))
        return status;
    const u32 descriptor_count = low_half(first->descriptors().size());
    if (const efi_status status = allocate_extension(descriptor_count, extension); failed(status))
        return status;
    return create_unaccepted_table(descriptor_count, *first);
}

}  // namespace

exit_result exit_boot(efi_handle image, boot_params& params) {
    e820_extension extension{};
    if (const efi_status status = allocate_for_final_map(extension); failed(status))
        return {status};

    exit_boot_context context{params, params.efi_info};
    if (const exit_result result = leave_boot_services(image, context, fill_efi_info_cb);
        failed(result.status))
        return result;
    return {convert_memory_map_to_e820(params, extension), true};
}
