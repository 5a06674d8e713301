/*
 * Reads the firmware kind from the loader's signature, and from that decides how wide the system
 * table's fields and the configuration entries are. A caller first asks for the array's address
 * and count, then passes both to the lookup with a GUID. Both steps derive the kind from the same
 * parameters, so they agree on the layout.
 */
#include "runtime/firmware_tables.h"

#include "base/errors.h"
#include "formats/setup_data.h"

namespace {

// A kernel that starts us has switched the firmware to virtual addresses, those in the system table
// among them, and passes the array's physical address in a node. 0 without one.
u64 tables_from_setup_data(const boot_params& params) {
    const setup_data* node = setup_data_list(params).first_of_type(setup_type_efi_tables);
    return node ? node->data<efi_setup_data>()->tables : 0;
}

}  // namespace

firmware_kind efi_boot_kind(const boot_params& params) {
    switch (params.efi_info.efi_loader_signature) {
    case efi_loader_signature_64:
        return firmware_kind::efi64;
    case efi_loader_signature_32:
        return firmware_kind::efi32;
    default:
        return firmware_kind::none;
    }
}

u64 efi_systab_address(const boot_params& params) {
    return join_halves(params.efi_info.efi_systab, params.efi_info.efi_systab_hi);
}

int efi_config_table_location(const boot_params& params, u64* address, u32* count) {
    const u64 systab = efi_systab_address(params);
    const firmware_kind kind = efi_boot_kind(params);
    // Checked before either output is written, so a refused call leaves both as they were.
    if (!address || !count || systab == 0 || kind == firmware_kind::none)
        return error_invalid;

    if (kind == firmware_kind::efi64) {
        const auto* table = pointer_to<const efi_system_table_64_t>(systab);
        // The address in the system table may be virtual by now and must give way to a physical
        // one from the setup data. The count is no address and still comes from the system table.
        const u64 replacement = tables_from_setup_data(params);
        *address = replacement != 0 ? replacement : table->tables;
        *count = table->nr_tables;
    } else {
        const auto* table = pointer_to<const efi_system_table_32_t>(systab);
        *address = table->tables;
        *count = table->nr_tables;
    }
    return 0;
}

u64 efi_config_lookup(const boot_params& params, u64 address, u32 count, const efi_guid& guid) {
    switch (efi_boot_kind(params)) {
    case firmware_kind::efi64:
        return config_table_for<u64>(guid, address, count);
    case firmware_kind::efi32:
        return config_table_for<u32>(guid, address, count);
    default:
        return 0;
    }
}
