// ELF64, as far as linking a relocatable object needs it.
#pragma once

#include "formats/elf.h"

// Describes the ELF64 records with their exact layout, so that the linker can read them straight
// from the file's bytes. The size assertions guard that layout.
inline constexpr u8 elf_class_64 = 2;
inline constexpr u16 elf_type_relocatable = 1;
inline constexpr u16 elf_machine_x86_64 = 62;

enum class elf_section_type : u32 { symbols = 2, strings = 3, relocations = 4, zeros = 8 };

inline constexpr u64 elf_section_allocated = bit(1);

struct elf64_section_header {
    u32 sh_name;
    elf_section_type sh_type;
    u64 sh_flags;
    u64 sh_addr;
    u64 sh_offset;
    u64 sh_size;
    u32 sh_link;
    u32 sh_info;
    u64 sh_addralign;
    u64 sh_entsize;

    bool is_loaded() const { return sh_flags & elf_section_allocated; }
    // A section can be loaded and yet not be in the file, like .bss: it takes up memory but has no
    // bytes to copy.
    bool is_in_file() const { return sh_type != elf_section_type::zeros; }
};
static_assert(sizeof(elf64_section_header) == 64);

// Section numbers that name no section.
inline constexpr u16 elf_undefined = 0;
inline constexpr u16 elf_absolute = 0xfff1;

struct elf64_symbol {
    u32 st_name;
    u8 st_info;
    u8 st_other;
    u16 st_shndx;
    u64 st_value;
    u64 st_size;
};
static_assert(sizeof(elf64_symbol) == 24);

// The field comes from the file and may hold a number not listed here, so a switch over it needs
// an answer for the rest.
enum class elf_relocation_type : u32 {
    absolute64 = 1,
    relative32 = 2,
    call32 = 4,
    absolute32_signed = 11,
};

// The type and symbol are the low and high halves of ELF's single r_info, in little-endian order.
struct elf64_relocation {
    u64 r_offset;
    elf_relocation_type r_type;
    u32 r_symbol;
    s64 r_addend;
};
static_assert(sizeof(elf64_relocation) == 24);
