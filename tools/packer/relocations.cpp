#include "packer/relocations.h"

#include <set>
#include <stdexcept>

#include "support/hex.h"

namespace {

// What position-independent code leaves, which the list cannot correct: the table's entries hold
// addresses that no relocation names.
[[noreturn]] void refuse_got(const char* use, u64 type, const GElf_Rela& relocation) {
    throw std::runtime_error("relocation type " + std::to_string(type) + " at " +
                             hex(relocation.r_offset) + ": " + use +
                             ", made by position-independent code; build the core as "
                             "position-dependent code (-fno-pic -mcmodel=kernel)");
}

// The bytes of the absolute address that a relocation stores; 0 if it stores none.
size_t absolute_field_size(const GElf_Rela& relocation) {
    switch (const u64 type = GELF_R_TYPE(relocation.r_info)) {
    case R_X86_64_64:
        return sizeof(u64);
    case R_X86_64_32:
    case R_X86_64_32S:
        return sizeof(u32);
    case R_X86_64_16:
        return sizeof(u16);
    case R_X86_64_8:
        return sizeof(u8);
    case R_X86_64_NONE:
    case R_X86_64_PC8:
    case R_X86_64_PC16:
    case R_X86_64_PC32:
    case R_X86_64_PC64:
    case R_X86_64_PLT32:
        return 0;
    case R_X86_64_GOT32:
    case R_X86_64_GOTPCREL:
    case R_X86_64_GOT64:
    case R_X86_64_GOTPCREL64:
    case R_X86_64_GOTPLT64:
    case R_X86_64_GOTPCRELX:
    case R_X86_64_REX_GOTPCRELX:
        refuse_got("a load through the GOT", type, relocation);
    case R_X86_64_GOTOFF64:
    case R_X86_64_GOTPC32:
    case R_X86_64_GOTPC64:
    case R_X86_64_PLTOFF64:
        refuse_got("a reference to the GOT", type, relocation);
    default:
        throw std::runtime_error("unknown relocation type " + std::to_string(type) + " at " +
                                 hex(relocation.r_offset));
    }
}

const elf_file::symbol& symbol_of(const GElf_Rela& relocation,
                                  std::span<const elf_file::symbol> symbols) {
    const u64 index = GELF_R_SYM(relocation.r_info);
    if (index >= symbols.size())
        throw std::runtime_error("damaged ELF file: a symbol number is out of range");
    return symbols[index];
}

// Judged by the value alone: linkers disagree on the section of a script's symbol, calling one that
// names a place in the core absolute, or giving one for a physical address a loaded section. One
// for the core's end is often aligned, so the core counts to the end of its last 2 MiB.
bool moves_with_core(u64 runtime_size, const elf_file::symbol& symbol) {
    return symbol.st_shndx != SHN_UNDEF &&
           symbol.st_value - kernel_link_address <= align_up(runtime_size, kernel_alignment);
}

void check_field(const elf_file& core, u64 address, size_t size) {
    if (size < sizeof(u32))
        throw std::runtime_error("the field at " + hex(address) +
                                 " is too narrow for an address that moves");
    for (const GElf_Phdr& segment : core.load_segments())
        if (segment.p_filesz >= size && address - segment.p_vaddr <= segment.p_filesz - size)
            return;
    throw std::runtime_error("the relocation at " + hex(address) + " lies outside the segments");
}

}  // namespace

std::vector<relocation_entry> make_relocation_list(const elf_file& core, u64 runtime_size) {
    const std::vector<elf_file::symbol> symbols = core.symbols();
    std::set<relocation_entry> fields64;
    std::set<relocation_entry> fields32;

    for (const elf_file::section& table : core.sections()) {
        if (table.sh_type != SHT_RELA || !core.section_at(table.sh_info).is_loaded())
            continue;
        for (const GElf_Rela& relocation : core.relocations_in(table)) {
            const size_t size = absolute_field_size(relocation);
            if (size == 0 || !moves_with_core(runtime_size, symbol_of(relocation, symbols)))
                continue;
            check_field(core, relocation.r_offset, size);
            (size == sizeof(u64) ? fields64 : fields32)
                .insert(static_cast<relocation_entry>(relocation.r_offset));
        }
    }

    std::vector<relocation_entry> list;
    for (const std::set<relocation_entry>* run : {&fields64, &fields32}) {
        list.push_back(0);
        list.insert(list.end(), run->begin(), run->end());
    }
    return list;
}
