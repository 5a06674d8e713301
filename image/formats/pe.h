// The headers of a PE32+ file, which is what UEFI firmware starts.
#pragma once

#include "base/bits.h"

inline constexpr u16 dos_magic = 'M' | 'Z' << 8;

struct dos_header {
    u16 magic;
    u8 unused[54];
    u32 kernel_magic;  // Tells loaders that the file also follows the boot protocol.
    u32 pe_header_offset;
};
static_assert(offsetof(dos_header, kernel_magic) == 0x38);
static_assert(offsetof(dos_header, pe_header_offset) == 0x3c);
static_assert(sizeof(dos_header) == 0x40);

enum class pe_machine : u16 { i386 = 0x014c, amd64 = 0x8664 };

namespace pe_file {
inline constexpr u16 executable = bit(1);
inline constexpr u16 line_numbers_stripped = bit(2);
inline constexpr u16 debug_stripped = bit(9);
}  // namespace pe_file

inline constexpr u32 pe_signature = signature("PE\0\0");

struct coff_header {
    u32 signature;
    pe_machine machine;
    u16 number_of_sections;
    u32 time_date_stamp;
    u32 pointer_to_symbol_table;
    u32 number_of_symbols;
    u16 size_of_optional_header;
    u16 characteristics;
};
static_assert(offsetof(coff_header, machine) == 4);
static_assert(offsetof(coff_header, number_of_sections) == 6);
static_assert(offsetof(coff_header, number_of_symbols) == 16);
static_assert(offsetof(coff_header, size_of_optional_header) == 20);
static_assert(offsetof(coff_header, characteristics) == 22);
static_assert(sizeof(coff_header) == 0x18);

struct pe_data_directory {
    u32 virtual_address;
    u32 size;
};
static_assert(offsetof(pe_data_directory, size) == 4);
static_assert(sizeof(pe_data_directory) == 8);

inline constexpr u16 pe32_plus_magic = 0x020b;
inline constexpr u16 pe_subsystem_efi_application = 10;
inline constexpr u16 pe_nx_compatible = bit(8);
// As far as the certificate, which a signature needs, and the base relocations.
inline constexpr u32 pe_directory_count = 6;

struct pe_optional_header {
    u16 magic;
    u8 linker_version[2];
    u32 size_of_code;
    u32 size_of_initialized_data;
    u32 size_of_uninitialized_data;
    u32 address_of_entry_point;
    u32 base_of_code;
    u64 image_base;
    u32 section_alignment;
    u32 file_alignment;
    u16 operating_system_version[2];
    u16 image_version[2];
    u16 subsystem_version[2];
    u32 win32_version_value;
    u32 size_of_image;
    u32 size_of_headers;
    u32 checksum;
    u16 subsystem;
    u16 dll_characteristics;
    u64 stack_and_heap_sizes[4];
    u32 loader_flags;
    u32 number_of_rva_and_sizes;
    pe_data_directory directories[pe_directory_count];
};
static_assert(offsetof(pe_optional_header, linker_version) == 2);
static_assert(offsetof(pe_optional_header, size_of_code) == 4);
static_assert(offsetof(pe_optional_header, size_of_initialized_data) == 8);
static_assert(offsetof(pe_optional_header, address_of_entry_point) == 16);
static_assert(offsetof(pe_optional_header, base_of_code) == 20);
static_assert(offsetof(pe_optional_header, image_base) == 24);
static_assert(offsetof(pe_optional_header, section_alignment) == 32);
static_assert(offsetof(pe_optional_header, file_alignment) == 36);
static_assert(offsetof(pe_optional_header, image_version) == 44);
static_assert(offsetof(pe_optional_header, size_of_image) == 56);
static_assert(offsetof(pe_optional_header, size_of_headers) == 60);
static_assert(offsetof(pe_optional_header, subsystem) == 68);
static_assert(offsetof(pe_optional_header, dll_characteristics) == 70);
static_assert(offsetof(pe_optional_header, number_of_rva_and_sizes) == 108);
static_assert(offsetof(pe_optional_header, directories) == 112);
static_assert(sizeof(pe_optional_header) == 0xa0);

namespace pe_section_flag {
inline constexpr u32 code = bit(5);
inline constexpr u32 initialised_data = bit(6);
inline constexpr u32 discardable = bit(25);
inline constexpr u32 executable = bit(29);
inline constexpr u32 readable = bit(30);
inline constexpr u32 writable = bit(31);
}  // namespace pe_section_flag

struct pe_section {
    char name[8];
    u32 virtual_size;
    u32 virtual_address;
    u32 size_of_raw_data;
    u32 pointer_to_raw_data;
    u8 unused[12];
    u32 characteristics;
};
static_assert(offsetof(pe_section, virtual_size) == 8);
static_assert(offsetof(pe_section, virtual_address) == 12);
static_assert(offsetof(pe_section, size_of_raw_data) == 16);
static_assert(offsetof(pe_section, pointer_to_raw_data) == 20);
static_assert(offsetof(pe_section, characteristics) == 36);
static_assert(sizeof(pe_section) == 40);

inline constexpr u8 compat_kind_entry = 1;

// A record of the ".compat" section: an entry point for firmware of another machine type. A zero
// byte ends the list.
struct compat_record {
    u8 kind;
    u8 length;
    pe_machine machine;
    u32 entry_point;
};
static_assert(offsetof(compat_record, kind) == 0);
static_assert(offsetof(compat_record, length) == 1);
static_assert(offsetof(compat_record, machine) == 2);
static_assert(offsetof(compat_record, entry_point) == 4);
static_assert(sizeof(compat_record) == 8);
