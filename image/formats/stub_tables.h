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
static_assert(offsetof(boot_memory_map, map_size) == 0);
static_assert(offsetof(boot_memory_map, descriptor_size) == 8);
static_assert(offsetof(boot_memory_map, descriptor_version) == 16);
static_assert(offsetof(boot_memory_map, map_key) == 24);
static_assert(offsetof(boot_memory_map, buffer_size) == 32);
static_assert(sizeof(boot_memory_map) == 40);

// Also names the device path on which a loader offers the initrd.
inline constexpr efi_guid NEVRA_EFI_INITRD_MEDIA_GUID =
    make_guid("5568e427-68fc-4f3d-ac74-ca555231cc68");

struct nevra_efi_initrd {
    u64 base;
    u64 size;
};
static_assert(offsetof(nevra_efi_initrd, base) == 0);
static_assert(offsetof(nevra_efi_initrd, size) == 8);
static_assert(sizeof(nevra_efi_initrd) == 16);

// Also the vendor of the variable "RandomSeed".
inline constexpr efi_guid BOOT_RANDOM_SEED_GUID = make_guid("1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b");

struct nevra_efi_random_seed {
    u32 size;

    u8* bits() const { return pointer_to<u8>(address_of(this + 1)); }
};
static_assert(sizeof(nevra_efi_random_seed) == 4);

inline constexpr efi_guid BOOT_EVENT_LOG_GUID = make_guid("b7799cb0-eca2-4943-9667-1fae07b747fa");

struct nevra_efi_tpm_eventlog {
    u32 size;
    // How much of the firmware's final-events table the log holds already.
    u32 final_events_preboot_size;
    u8 version;

    // Begins within the record's padding.
    u8* log() const { return pointer_to<u8>(address_of(&version + 1)); }
};
static_assert(offsetof(nevra_efi_tpm_eventlog, size) == 0);
static_assert(offsetof(nevra_efi_tpm_eventlog, final_events_preboot_size) == 4);
static_assert(offsetof(nevra_efi_tpm_eventlog, version) == 8);
static_assert(sizeof(nevra_efi_tpm_eventlog) == 12);
