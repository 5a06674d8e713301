/*
 * Parses a relocatable ELF64 object and links it into memory that the caller provides. open()
 * checks the header, sections, names and symbols and gives each loaded section an offset;
 * link_into() then resolves imports, copies the sections and applies the relocations. The later
 * steps index without checks where open() has already checked, so it must have succeeded first.
 * The spans look into the caller's bytes, which are not written to.
 */
#include "core/modules/object_file.h"

#include <algorithm>
#include <utility>

#include "base/address.h"
#include "base/c_library.h"
#include "base/memory.h"
#include "core/modules/refusal.h"

namespace {

// With at most 64 sections, this keeps the sum of the sizes near 1 GiB, far from overflowing.
constexpr u64 largest_section = 16 * MiB;

bool damaged(const char* what) {
    return refuse("damaged file: %s", what);
}

bool is_our_kind(const elf64_header& header) {
    return header.e_magic == elf_magic && header.e_ident_rest[0] == elf_class_64 &&
           header.e_type == elf_type_relocatable && header.e_machine == elf_machine_x86_64;
}

template <typename Field>
bool store_field(std::span<u8> contents, u64 offset, u64 value) {
    // Subtracting from the size avoids a sum that could wrap. In a section of 100 bytes, a 4-byte
    // field may start at 96 but not at 97.
    if (contents.size() < sizeof(Field) || offset > contents.size() - sizeof(Field))
        return damaged("a relocation lies outside its section");
    // The value was computed modulo 2^64 and is read as signed here. For an s32 field,
    // 0xffffffff80000000 is -2^31 and fits, while 0x80000000 does not.
    if (!std::in_range<Field>(static_cast<s64>(value)))
        return refuse("a relocation does not reach its symbol");
    store(&contents[offset], static_cast<Field>(value));
    return true;
}

}  // namespace

bool object_file::holds(u64 offset, u64 size) const {
    // The order matters: the subtraction cannot wrap once the offset is known to be within the
    // file.
    return offset <= bytes_.size() && size <= bytes_.size() - offset;
}

bool object_file::is_string_table(size_t index) const {
    if (index >= sections_.size() || sections_[index].sh_type != elf_section_type::strings)
        return false;
    // The final zero is what lets string_at() return a terminated string for any offset inside the
    // table.
    const std::span<const char> text = records_in<char>(sections_[index]);
    return !text.empty() && text.back() == '\0';
}

// Null for an offset outside the table.
const char* object_file::string_at(size_t table, size_t offset) const {
    const std::span<const char> text = records_in<char>(sections_[table]);
    return offset < text.size() ? &text[offset] : nullptr;
}

// Reads in place, so the section's bounds and alignment must have been checked. A section of zeros
// has no checked offset and must not be passed. A partial record at the end is dropped: 50 bytes
// hold two of 24.
template <typename Record>
std::span<const Record> object_file::records_in(const section& table) const {
    return {reinterpret_cast<const Record*>(bytes_.data() + table.sh_offset),
            table.sh_size / sizeof(Record)};
}

const object_file::section* object_file::loaded_section(std::string_view name) const {
    for (const section& each : sections_)
        if (each.is_loaded() && string_at(section_names_, each.sh_name) == name)
            return &each;
    return nullptr;
}

u8* object_file::place_of(const section& loaded) const {
    // The index comes from the position in `sections_`, so `loaded` must be an element of it and
    // not a copy.
    return memory_ + offsets_[&loaded - sections_.data()];
}

bool object_file::read_sections(const elf64_header& header) {
    // The count is checked before it is multiplied, and its limit is also the length of
    // `offsets_`. The table is read in place, hence the alignment check.
    if (header.e_shentsize != sizeof(section) || header.e_shnum > most_sections ||
        !is_aligned(header.e_shoff, alignof(section)) ||
        !holds(header.e_shoff, header.e_shnum * sizeof(section)))
        return damaged("bad section table");
    sections_ = {reinterpret_cast<const section*>(bytes_.data() + header.e_shoff), header.e_shnum};

    for (const section& each : sections_) {
        const bool has_records = each.sh_type == elf_section_type::symbols ||
                                 each.sh_type == elf_section_type::relocations;
        // A section of zeros takes no room in the file, so its size may exceed the file's.
        if (each.is_in_file() && !holds(each.sh_offset, each.sh_size))
            return damaged("a section lies outside the file");
        if (has_records && !is_aligned(each.sh_offset, sizeof(u64)))
            return damaged("a table is misaligned");
    }

    section_names_ = header.e_shstrndx;
    const auto has_name = [&](const section& each) {
        return string_at(section_names_, each.sh_name);
    };
    // string_at() indexes the sections unchecked, so the name table must be proven first.
    return (is_string_table(section_names_) && std::ranges::all_of(sections_, has_name)) ||
           damaged("bad section names");
}

bool object_file::read_symbols() {
    const auto table = std::ranges::find(sections_, elf_section_type::symbols, &section::sh_type);
    if (table == sections_.end() || !is_string_table(table->sh_link))
        return damaged("no symbol table");
    symbols_ = records_in<elf64_symbol>(*table);
    symbol_names_ = table->sh_link;

    const auto is_sound = [&](const elf64_symbol& symbol) {
        // A value equal to the section's size is allowed, as a symbol may mark the end. Reserved
        // numbers other than the absolute one exceed the section count and are turned down.
        const u16 home = symbol.st_shndx;
        return string_at(symbol_names_, symbol.st_name) &&
               (home == elf_absolute ||
                (home < sections_.size() && symbol.st_value <= sections_[home].sh_size));
    };
    return std::ranges::all_of(symbols_, is_sound) || damaged("bad symbol");
}

// Adds to a size that starts at 0 and is not reset, so each object_file is good for one open().
bool object_file::lay_out() {
    for (size_t index = 0; index < sections_.size(); ++index) {
        const section& each = sections_[index];
        if (!each.is_loaded())
            continue;
        const u64 alignment = std::max<u64>(each.sh_addralign, 1);
        // Only divisors of 64 pass, which are the powers of two from 1 to 64; an alignment of 0
        // has become 1 above.
        if (largest_alignment % alignment != 0 || each.sh_size > largest_section)
            return damaged("bad size or alignment of a section");
        // After 10 bytes, a section aligned to 16 starts at 16 and the gap stays unused.
        offsets_[index] = align_up(memory_size_, alignment);
        memory_size_ = offsets_[index] + each.sh_size;
    }
    return true;
}

bool object_file::open(std::span<const u8> bytes) {
    bytes_ = bytes;
    if (!holds(0, sizeof(elf64_header)) || !is_our_kind(load<elf64_header>(bytes.data())))
        return refuse("not a relocatable x86-64 object");
    return read_sections(load<elf64_header>(bytes.data())) && read_symbols() && lay_out();
}

std::span<const u8> object_file::section_in_file(std::string_view name) const {
    const section* found = loaded_section(name);
    return found && found->is_in_file() ? records_in<u8>(*found) : std::span<const u8>{};
}

// Runs before anything is copied, so an unresolved import is reported by name and value_of() can
// rely on the resolver's answer.
bool object_file::check_imports(resolver resolve) const {
    for (const elf64_symbol& symbol : symbols_) {
        const char* name = string_at(symbol_names_, symbol.st_name);
        // The table begins with a symbol of zeros, which is no import.
        if (symbol.st_shndx == elf_undefined && &symbol != symbols_.data() && !resolve(name))
            return refuse("unresolved symbol \"%s\"", name);
    }
    return true;
}

u64 object_file::value_of(const elf64_symbol& symbol, resolver resolve) const {
    if (symbol.st_shndx == elf_undefined)
        return address_of(resolve(string_at(symbol_names_, symbol.st_name)));
    if (symbol.st_shndx == elf_absolute)
        return symbol.st_value;
    return address_of(place_of(sections_[symbol.st_shndx])) + symbol.st_value;
}

bool object_file::relocate(const section& target, const elf64_relocation& entry,
                           resolver resolve) const {
    if (entry.r_symbol >= symbols_.size())
        return damaged("a relocation names no symbol");
    // The span covers the section in its final place, so the field's address below is the one the
    // processor will use.
    const std::span<u8> contents(place_of(target), target.sh_size);
    const u64 value = value_of(symbols_[entry.r_symbol], resolve) + entry.r_addend;
    const u64 field = address_of(contents.data()) + entry.r_offset;

    switch (entry.r_type) {
    case elf_relocation_type::absolute64:
        return store_field<s64>(contents, entry.r_offset, value);
    // The processor sign-extends this field, so it reaches only the lowest and highest 2 GiB of
    // addresses.
    case elf_relocation_type::absolute32_signed:
        return store_field<s32>(contents, entry.r_offset, value);
    // Relative to the field itself. With the symbol at 0x1100, an addend of -4 and the field at
    // 0x1010, 0xec is stored; the processor adds it to 0x1014, just past the field, and arrives at
    // 0x1100. Calls go straight to the symbol, without a linkage table.
    case elf_relocation_type::relative32:
    case elf_relocation_type::call32:
        return store_field<s32>(contents, entry.r_offset, value - field);
    }
    return refuse("unknown relocation type %u", static_cast<u32>(entry.r_type));
}

bool object_file::link_into(u8* memory, resolver resolve) {
    memory_ = memory;
    if (!check_imports(resolve))
        return false;

    // Sections of zeros need no copy, because the memory arrives zeroed. All copying precedes the
    // relocations, since a later copy would overwrite patched fields.
    for (const section& each : sections_)
        if (each.is_loaded() && each.is_in_file())
            memcpy(place_of(each), bytes_.data() + each.sh_offset, each.sh_size);

    for (const section& table : sections_) {
        if (table.sh_type != elf_section_type::relocations)
            continue;
        if (table.sh_info >= sections_.size())
            return damaged("relocations for no section");
        // Relocations for sections that are not loaded, such as debug information, have nothing in
        // memory to patch.
        if (const section& target = sections_[table.sh_info]; target.is_loaded())
            for (const elf64_relocation& entry : records_in<elf64_relocation>(table))
                if (!relocate(target, entry, resolve))
                    return false;
    }
    return true;
}
