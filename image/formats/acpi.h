// The ACPI records that lead to the system resource affinity table (SRAT), and that table's own.
#pragma once

#include "formats/uefi_tables.h"

inline constexpr efi_guid acpi_10_table_guid = make_guid("eb9d2d30-2d88-11d3-9a16-0090273fc14d");
inline constexpr efi_guid acpi_20_table_guid = make_guid("8868e871-e4f1-11d3-bc22-0080c73c8881");

inline constexpr u64 acpi_rsdp_signature = signature("RSD PTR ");
inline constexpr u32 acpi_srat_signature = signature("SRAT");

// The root pointer.
struct [[gnu::packed]] acpi_table_rsdp {
    u64 signature;
    u8 checksum;
    char oem_id[6];
    u8 revision;
    u32 rsdt_physical_address;

    // Only in an extended root pointer.
    u32 length;
    u64 xsdt_physical_address;
    u8 extended_checksum;
    u8 reserved[3];

    bool is_extended() const { return revision > 1; }
};
static_assert(offsetof(acpi_table_rsdp, signature) == 0);
static_assert(offsetof(acpi_table_rsdp, revision) == 15);
static_assert(offsetof(acpi_table_rsdp, rsdt_physical_address) == 16);
static_assert(offsetof(acpi_table_rsdp, xsdt_physical_address) == 24);
static_assert(sizeof(acpi_table_rsdp) == 36);

inline constexpr size_t acpi_rsdp_basic_size = offsetof(acpi_table_rsdp, length);
static_assert(acpi_rsdp_basic_size == 20);

// In a root table the addresses of the other tables follow: u32 in the RSDT, u64 in the XSDT.
struct [[gnu::packed]] acpi_table_header {
    u32 signature;
    u32 length;  // Of the whole table.
    u8 revision;
    u8 checksum;
    char oem_id[6];
    char oem_table_id[8];
    u32 oem_revision;
    u32 creator_id;
    u32 creator_revision;
};
static_assert(offsetof(acpi_table_header, signature) == 0);
static_assert(offsetof(acpi_table_header, length) == 4);
static_assert(sizeof(acpi_table_header) == 36);

// Subtables follow.
struct [[gnu::packed]] acpi_table_srat {
    acpi_table_header header;
    u32 table_revision;
    u64 reserved;
};
static_assert(sizeof(acpi_table_srat) == 48);

enum class srat_type : u8 { processor_affinity = 0, memory_affinity = 1 };

struct acpi_subtable_header {
    srat_type type;
    u8 length;
};
static_assert(offsetof(acpi_subtable_header, length) == 1);
static_assert(sizeof(acpi_subtable_header) == 2);

inline constexpr u32 srat_memory_hot_pluggable = bit(1);

struct [[gnu::packed]] acpi_srat_mem_affinity {
    acpi_subtable_header header;
    u32 proximity_domain;
    u16 reserved1;
    u64 base_address;
    u64 length;
    u32 reserved2;
    u32 flags;
    u64 reserved3;
};
static_assert(offsetof(acpi_srat_mem_affinity, base_address) == 8);
static_assert(offsetof(acpi_srat_mem_affinity, length) == 16);
static_assert(offsetof(acpi_srat_mem_affinity, flags) == 28);
static_assert(sizeof(acpi_srat_mem_affinity) == 40);
