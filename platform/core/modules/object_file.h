// A relocatable x86-64 object, and its linking into memory. The file may be damaged in any way;
// whatever fails says why, as a refusal.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/modules/object_records.h"

class object_file {
public:
    static constexpr size_t largest_alignment = 64;

    // The address of an imported symbol, or null.
    using resolver = const void* (*)(const char* name);

    // Checks all of the file but its relocations. The bytes must stay, and be 8-byte aligned.
    bool open(std::span<const u8> bytes);

    // A section as it is in the file; empty if there is none.
    std::span<const u8> section_in_file(std::string_view name) const;

    size_t memory_size() const { return memory_size_; }

    // `memory` is zeroed, and has the size above and the largest alignment.
    bool link_into(u8* memory, resolver resolve);

    // A section as it is in that memory, read as an array; empty if there is none.
    template <typename Record>
    std::span<Record> table(std::string_view name) const {
        const section* found = loaded_section(name);
        if (!found || found->sh_addralign < alignof(Record))
            return {};
        return {reinterpret_cast<Record*>(place_of(*found)), found->sh_size / sizeof(Record)};
    }

private:
    using section = elf64_section_header;

    static constexpr size_t most_sections = 64;

    bool holds(u64 offset, u64 size) const;
    bool is_string_table(size_t index) const;
    const char* string_at(size_t table, size_t offset) const;
    template <typename Record>
    std::span<const Record> records_in(const section& table) const;
    const section* loaded_section(std::string_view name) const;
    u8* place_of(const section& loaded) const;

    bool read_sections(const elf64_header& header);
    bool read_symbols();
    bool lay_out();
    bool check_imports(resolver resolve) const;
    u64 value_of(const elf64_symbol& symbol, resolver resolve) const;
    bool relocate(const section& target, const elf64_relocation& entry, resolver resolve) const;

    std::span<const u8> bytes_;
    std::span<const section> sections_;
    std::span<const elf64_symbol> symbols_;
    size_t section_names_ = 0;
    size_t symbol_names_ = 0;
    std::array<size_t, most_sections> offsets_{};
    size_t memory_size_ = 0;
    u8* memory_ = nullptr;
};
