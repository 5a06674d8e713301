// SMBIOS, the firmware's description of the machine.
#pragma once

#include <array>

#include "formats/uefi_tables.h"

struct efi_smbios {
    static constexpr efi_guid guid = make_guid("03583ff6-cb36-4940-947e-b9b39f4afaf7");

    template <typename Word>
    struct layout {
        Word functions[4];  // Add, UpdateString, Remove, GetNext.
    };
};

// The configuration table that names an smbios_entry_point.
inline constexpr efi_guid SMBIOS_TABLE_GUID = make_guid("eb9d2d31-2d88-11d3-9a16-0090273fc14d");

// The whole record and its intermediate part each add up to 0.
struct [[gnu::packed]] smbios_entry_point {
    u32 anchor;
    u8 checksum;
    u8 length;
    u8 unused[10];
    struct [[gnu::packed]] {
        std::array<char, 5> anchor;
        u8 checksum;
        u16 table_length;
        u32 table_address;
        u8 unused[3];
    } intermediate;
};
static_assert(offsetof(smbios_entry_point, anchor) == 0);
static_assert(offsetof(smbios_entry_point, length) == 5);
static_assert(offsetof(smbios_entry_point, intermediate) == 16);
static_assert(offsetof(smbios_entry_point, intermediate.table_length) == 22);
static_assert(offsetof(smbios_entry_point, intermediate.table_address) == 24);
static_assert(sizeof(smbios_entry_point) == 31);

inline constexpr u32 smbios_anchor = signature("_SM_");
inline constexpr std::array<char, 5> smbios_intermediate_anchor{'_', 'D', 'M', 'I', '_'};

enum class smbios_type : u8 { system_information = 1, end_of_table = 127 };

// After `length` bytes come the record's strings, numbered from 1 and ended by an empty one.
struct [[gnu::packed]] smbios_record {
    smbios_type type;
    u8 length;
    u16 handle;
};
static_assert(offsetof(smbios_record, type) == 0);
static_assert(offsetof(smbios_record, length) == 1);
static_assert(sizeof(smbios_record) == 4);

struct [[gnu::packed]] smbios_system_information : smbios_record {
    u8 manufacturer;
    u8 product_name;
};
static_assert(sizeof(smbios_system_information) == 6);
