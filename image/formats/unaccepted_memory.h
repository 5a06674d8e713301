// The configuration table that says which memory a confidential guest has yet to accept.
#pragma once

#include "formats/uefi_tables.h"

inline constexpr efi_guid UNACCEPTED_MEMORY_TABLE_GUID =
    make_guid("d5d1de3c-105c-44f9-9ea9-bcef98120031");

// The bitmap follows. A set bit stands for a unit that is not accepted.
struct [[gnu::packed]] efi_unaccepted_memory {
    static constexpr u32 current_version = 1;
    static constexpr u64 units_per_byte = 8;

    u32 version;
    u32 unit_size;
    u64 phys_base;  // Of the first unit.
    u64 size;       // Of the bitmap, in bytes.

    u8* bitmap() const { return pointer_to<u8>(address_of(this) + sizeof *this); }
    memory_region coverage() const { return {phys_base, size * units_per_byte * unit_size}; }

    bool is_understood() const {
        const bool unit_is_power_of_two = unit_size != 0 && (unit_size & (unit_size - 1)) == 0;
        return version == current_version && unit_is_power_of_two;
    }
};
static_assert(offsetof(efi_unaccepted_memory, version) == 0);
static_assert(offsetof(efi_unaccepted_memory, unit_size) == 4);
static_assert(offsetof(efi_unaccepted_memory, phys_base) == 8);
static_assert(offsetof(efi_unaccepted_memory, size) == 16);
static_assert(sizeof(efi_unaccepted_memory) == 24);
