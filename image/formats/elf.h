// ELF64, as far as loading an executable needs it.
#pragma once

#include "base/bits.h"

inline constexpr u32 elf_magic = signature("\177ELF");

struct elf64_header {
    u32 e_magic;
    u8 e_ident_rest[12];
    u16 e_type;
    u16 e_machine;
    u32 e_version;
    u64 e_entry;
    u64 e_phoff;
    u64 e_shoff;
    u32 e_flags;
    u16 e_ehsize;
    u16 e_phentsize;
    u16 e_phnum;
    u16 e_shentsize;
    u16 e_shnum;
    u16 e_shstrndx;
};
static_assert(offsetof(elf64_header, e_magic) == 0);
static_assert(offsetof(elf64_header, e_entry) == 0x18);
static_assert(offsetof(elf64_header, e_phoff) == 0x20);
static_assert(offsetof(elf64_header, e_phnum) == 0x38);
static_assert(sizeof(elf64_header) == 64);

enum class elf_segment_type : u32 { load = 1, note = 4 };

struct elf64_program_header {
    elf_segment_type p_type;
    u32 p_flags;
    u64 p_offset;
    u64 p_vaddr;
    u64 p_paddr;
    u64 p_filesz;
    u64 p_memsz;
    u64 p_align;
};
static_assert(offsetof(elf64_program_header, p_type) == 0);
static_assert(offsetof(elf64_program_header, p_offset) == 8);
static_assert(offsetof(elf64_program_header, p_paddr) == 0x18);
static_assert(offsetof(elf64_program_header, p_filesz) == 0x20);
static_assert(offsetof(elf64_program_header, p_align) == 0x30);
static_assert(sizeof(elf64_program_header) == 56);
