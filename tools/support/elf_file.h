// An ELF file read through libelf. Whatever is malformed throws.
#pragma once

#include <memory>
#include <optional>

#include <gelf.h>

#include "support/files.h"

// Owns the file's bytes and the libelf handle that points into them. References, spans and section
// handles obtained from it are valid only while it lives.
class elf_file {
public:
    // Derives from the libelf record, so that gelf_getshdr can fill it in directly. The handle
    // belongs to the Elf object and is not freed here.
    struct section : GElf_Shdr {
        std::string name;
        Elf_Scn* handle;

        bool is_loaded() const { return sh_flags & SHF_ALLOC; }
    };

    struct symbol : GElf_Sym {
        std::string name;
    };

    explicit elf_file(byte_vector bytes);

    const GElf_Ehdr& header() const { return header_; }
    const std::vector<GElf_Phdr>& load_segments() const { return load_segments_; }
    const std::vector<section>& sections() const { return sections_; }

    const section& section_at(size_t index) const;
    const section& section_named(std::string_view name) const;
    std::vector<symbol> symbols() const;
    std::vector<GElf_Rela> relocations_in(const section& table) const;
    u64 address_of_symbol(std::string_view name) const;

    // A view into the file, not a copy; throws when the range leaves the file.
    std::span<const u8> bytes_at(u64 offset, u64 size) const;

    // The loaded contents as they lie in memory, from address 0.
    byte_vector memory_image() const;

private:
    void read_segments();
    void read_sections();

    // Must stay declared before `elf_`, which is opened on this buffer and has to be closed before
    // it is freed.
    byte_vector bytes_;
    std::unique_ptr<Elf, int (*)(Elf*)> elf_;
    GElf_Ehdr header_{};
    std::vector<GElf_Phdr> load_segments_;
    std::vector<section> sections_;
};
