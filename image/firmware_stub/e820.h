// The firmware's final memory map, in the boot protocol's terms.
#pragma once

#include "formats/setup_data.h"
#include "formats/uefi_status.h"

// Room for the entries that boot_params cannot hold; `size` includes the node's head.
struct e820_extension {
    setup_data* node;
    u64 size;

    static constexpr u64 size_for(u64 entries) {
        return sizeof(setup_data) + entries * sizeof(boot_e820_entry);
    }
};

// Converts the map that `efi_info` names. Makes no firmware call.
efi_status convert_memory_map_to_e820(boot_params& params, e820_extension extension);
