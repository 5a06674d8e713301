/*
 * Reads an ELF file held in memory, using libelf to decode it. The constructor checks the magic
 * and the extent of the section table, then fills the lists of loadable segments and sections,
 * which the lookups search afterwards. Symbols and relocations are decoded anew at each call.
 * libelf's null results pass through `checked`, which turns them into exceptions, except where a
 * null marks the end of a table.
 */
#include "support/elf_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

template <typename T>
T* checked(T* result) {
    if (!result)
        throw std::runtime_error(std::string("truncated or damaged ELF file: ") + elf_errmsg(-1));
    return result;
}

Elf* open_elf(byte_vector& bytes) {
    // The size is tested first, so memcmp never reads past a short file. The magic is needed too,
    // because libelf also opens archives.
    if (bytes.size() < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        throw std::runtime_error("not an ELF file");
    // libelf refuses to open anything until the version has been agreed on.
    elf_version(EV_CURRENT);
    return checked(elf_memory(reinterpret_cast<char*>(bytes.data()), bytes.size()));
}

// Every entry of a table section, through one of libelf's accessors.
template <typename Entry>
std::vector<Entry> entries_of(Elf_Scn* section, Entry* (*get)(Elf_Data*, int, Entry*)) {
    Elf_Data* data = checked(elf_getdata(section, nullptr));
    std::vector<Entry> entries;
    // The count so far is also the next index, and the accessor returns null past the end. A
    // 64-bit symbol table of 72 bytes holds three entries of 24, so index 3 ends the loop.
    for (Entry entry; get(data, static_cast<int>(entries.size()), &entry);)
        entries.push_back(entry);
    return entries;
}

}  // namespace

// libelf works on the buffer in place, so it is given the member `bytes_`, not the parameter,
// which has been moved from. The table's size is multiplied as u64, since two 16-bit fields would
// be promoted to int and could overflow it.
elf_file::elf_file(byte_vector bytes) : bytes_(std::move(bytes)), elf_(open_elf(bytes_), elf_end) {
    checked(gelf_getehdr(elf_.get(), &header_));
    // libelf takes a file whose section table is cut off for one that has none.
    bytes_at(header_.e_shoff, u64{header_.e_shnum} * header_.e_shentsize);
    read_segments();
    read_sections();
}

void elf_file::read_segments() {
    for (int i = 0; i < header_.e_phnum; ++i) {
        GElf_Phdr segment;
        checked(gelf_getphdr(elf_.get(), i, &segment));
        if (segment.p_type == PT_LOAD)
            load_segments_.push_back(segment);
    }
}

void elf_file::read_sections() {
    // Keeps every section, the null one at 0 included, so that a position in `sections_` equals
    // the ELF section number.
    for (size_t i = 0; i < header_.e_shnum; ++i) {
        section& entry = sections_.emplace_back();
        entry.handle = checked(elf_getscn(elf_.get(), i));
        checked(gelf_getshdr(entry.handle, &entry));
        entry.name = checked(elf_strptr(elf_.get(), header_.e_shstrndx, entry.sh_name));
    }
}

// Reserved numbers such as SHN_ABS (0xfff1) name no section, and throw unless the table really is
// that long.
const elf_file::section& elf_file::section_at(size_t index) const {
    if (index >= sections_.size())
        throw std::runtime_error("damaged ELF file: a section number is out of range");
    return sections_[index];
}

const elf_file::section& elf_file::section_named(std::string_view name) const {
    const auto found = std::ranges::find(sections_, name, &section::name);
    if (found == sections_.end())
        throw std::runtime_error("no section " + std::string(name));
    return *found;
}

// A file without a symbol table gives an empty list; the dynamic symbols are not consulted. The
// table's sh_link is the number of the section that holds its names.
std::vector<elf_file::symbol> elf_file::symbols() const {
    std::vector<symbol> symbols;
    const auto table = std::ranges::find(sections_, u32{SHT_SYMTAB}, &section::sh_type);
    if (table != sections_.end())
        for (const GElf_Sym& entry : entries_of(table->handle, gelf_getsym))
            symbols.push_back(
                {entry, checked(elf_strptr(elf_.get(), table->sh_link, entry.st_name))});
    return symbols;
}

std::vector<GElf_Rela> elf_file::relocations_in(const section& table) const {
    return entries_of(table.handle, gelf_getrela);
}

// Decodes the whole table at each call and returns the first match. For many lookups, call
// symbols() once.
u64 elf_file::address_of_symbol(std::string_view name) const {
    for (const symbol& entry : symbols())
        if (entry.name == name)
            return entry.st_value;
    throw std::runtime_error("no symbol " + std::string(name));
}

std::span<const u8> elf_file::bytes_at(u64 offset, u64 size) const {
    // Subtracts instead of adding, because the sum could wrap. In a file of 100 bytes, offset 40
    // and size 2^64 - 8 add up to 32, which would pass; compared with the remaining 60, the size
    // is rejected.
    if (offset > bytes_.size() || size > bytes_.size() - offset)
        throw std::runtime_error("truncated ELF file");
    return std::span(bytes_).subspan(offset, size);
}

byte_vector elf_file::memory_image() const {
    byte_vector image;
    // Gaps become zeros, and an empty section must not stretch the image to its address. Sections
    // of 0x200 bytes at 0x1000 and 0x10 bytes at 0x2000 give 0x2010 bytes. NOBITS sections have no
    // bytes in the file, so one at the end adds nothing.
    for (const section& entry : sections_)
        if (entry.is_loaded() && entry.sh_type != SHT_NOBITS && entry.sh_size != 0)
            overlay(image, entry.sh_addr, bytes_at(entry.sh_offset, entry.sh_size));
    return image;
}
