// The configuration tables that the firmware stub installs for the core.
#pragma once

#include "formats/uefi_tables.h"

inline constexpr efi_guid BOOT_MEMORY_MAP_GUID = make_guid("800f683f-d08b-423a-a293-965c3c6fe2b4");

// `buffer_size` bytes of room follow, of which descriptors fill `map_size`.
struct boot_memory_map {
    u64 map_size;
    u64 descriptor_size;
    u32 descriptor_version;
    u64 map_key;
    u64 buffer_size;

    u64 descriptors_address() const { return address_of(this + 1); }
    efi_memory_map descriptors() const {
        return {descriptors_address(), map_size, descriptor_size};
    }
};
static_assert(sizeof(boot_memory_map) == 40);

// Also names the device path on which a loader offers the initrd.
inline constexpr efi_guid NEVRA_EFI_INITRD_MEDIA_GUID =
    make_guid("5568e427-68fc-4f3d-ac74-ca555231cc68");

struct nevra_efi_initrd {
    u64 base;
    u64 size;
};
static_assert(sizeof(nevra_efi_initrd) == 16);
