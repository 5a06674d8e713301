// Firmware tables and setup_data nodes in the simulated machine's low memory.
#pragma once

#include <cstring>
#include <vector>

#include "formats/setup_data.h"
#include "formats/uefi_tables.h"
#include "rigs/simulated_image.h"

inline constexpr u64 systab_address = 0x30000;
inline constexpr u64 config_tables_address = 0x31000;

// Returns the address after the record.
template <typename T>
u64 put(u64 address, const T& record) {
    std::memcpy(pointer_to(address), &record, sizeof record);
    return address + sizeof record;
}

// Puts a node at the head of the list.
inline setup_data& push_node(boot_params& params, u64 address, setup_type type, u32 length) {
    put(address, setup_data{params.hdr.setup_data, type, length});
    params.hdr.setup_data = address;
    return *pointer_to<setup_data>(address);
}

template <typename Word>
void put_firmware_tables(boot_params& params, const std::vector<efi_config_table<Word>>& tables) {
    params.efi_info = {.efi_loader_signature =
                           sizeof(Word) == 8 ? efi_loader_signature_64 : efi_loader_signature_32,
                       .efi_systab = systab_address};
    put(systab_address, efi_system_table<Word>{.nr_tables = static_cast<u32>(tables.size()),
                                               .tables = config_tables_address});
    u64 next = config_tables_address;
    for (const auto& table : tables)
        next = put(next, table);
}
