// The firmware's tables, reached through boot_params alone: no firmware call is made.
#pragma once

#include "formats/boot_protocol.h"
#include "formats/uefi_tables.h"

enum class firmware_kind { efi64 = 0, efi32 = 1, none = 2 };

firmware_kind efi_boot_kind(const boot_params& params);

// 0 when there is none.
u64 efi_systab_address(const boot_params& params);

// Finds the array of configuration tables. Returns 0 or error_invalid.
int efi_config_table_location(const boot_params& params, u64* address, u32* count);

// The first table of that array with this GUID, or 0.
u64 efi_config_lookup(const boot_params& params, u64 address, u32 count, const efi_guid& guid);

inline efi_memory_map efi_memory_map_of(const boot_params& params) {
    const efi_info& info = params.efi_info;
    return {join_halves(info.efi_memmap, info.efi_memmap_hi), info.efi_memmap_size,
            info.efi_memdesc_size};
}
