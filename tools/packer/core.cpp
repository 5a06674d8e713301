#include "packer/core.h"

#include <stdexcept>

#include "base/address.h"
#include "base/memory.h"
#include "packer/relocations.h"
#include "support/hex.h"

namespace {

constexpr u64 room_in_window = kernel_window_size - kernel_load_address;
constexpr char too_large[] = "the core is too large for its 1 GiB window";

// The image reads the program headers into its heap, which holds a few thousand.
constexpr size_t most_program_headers = 1024;

void require(bool condition, const std::string& complaint) {
    if (!condition)
        throw std::runtime_error(complaint);
}

// Both count from the output address.
memory_region source_of(const GElf_Phdr& segment) {
    return {segment.p_offset, segment.p_filesz};
}

memory_region destination_of(const GElf_Phdr& segment) {
    return {segment.p_paddr - kernel_load_address, segment.p_filesz};
}

std::string name_of(const GElf_Phdr& segment) {
    return "the segment at " + hex(segment.p_paddr);
}

void check_header(const GElf_Ehdr& header) {
    require(header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
                header.e_machine == EM_X86_64,
            "wrong machine: the core must be ELF64 for x86-64");
    require(header.e_type == ET_EXEC, "the core must be an executable with fixed addresses");
    require(header.e_phentsize == sizeof(Elf64_Phdr) && header.e_phnum <= most_program_headers,
            "unusable program headers");
    require(header.e_shnum != 0 || header.e_shoff == 0,
            "too many sections: extended section numbering is not supported");
}

void check_segment(const GElf_Phdr& segment) {
    require(segment.p_align != 0 && is_aligned(segment.p_align, kernel_alignment),
            "wrong alignment: " + name_of(segment) + " is not aligned to 2 MiB");
    require(segment.p_vaddr >= kernel_link_address, "wrong address: a segment is linked at " +
                                                        hex(segment.p_vaddr) + ", below " +
                                                        hex(kernel_link_address));
    const u64 physical = segment.p_vaddr - kernel_window_start;
    require(segment.p_paddr == physical, "wrong physical address: the segment linked at " +
                                             hex(segment.p_vaddr) + " must be loaded at " +
                                             hex(physical) + ", not " + hex(segment.p_paddr) +
                                             "; is an AT() missing?");
    require(segment.p_filesz <= segment.p_memsz, name_of(segment) + " is larger than its memory");
    require(segment.p_paddr <= kernel_window_size &&
                segment.p_memsz <= kernel_window_size - segment.p_paddr,
            too_large);
}

// A linker that finds no room for the ELF headers before the first section may give them a
// segment of their own, further down. Only where the rest is in place is that the whole fault.
void check_headers_not_loaded(std::span<const GElf_Phdr> segments) {
    const auto starts_core = [](const GElf_Phdr& s) { return s.p_vaddr == kernel_link_address; };
    if (std::ranges::none_of(segments, starts_core))
        return;
    for (const GElf_Phdr& segment : segments)
        require(segment.p_vaddr >= kernel_link_address || segment.p_offset != 0 ||
                    segment.p_filesz < sizeof(Elf64_Ehdr),
                "wrong address: the ELF headers are loaded at " + hex(segment.p_vaddr) +
                    ", below " + hex(kernel_link_address) +
                    "; PHDRS in the linker script keeps them out");
}

// Empty segments are moved like the rest, to no effect, but have no say in the layout.
std::vector<GElf_Phdr> checked_segments(const elf_file& core) {
    check_headers_not_loaded(core.load_segments());
    std::vector<GElf_Phdr> segments;
    for (const GElf_Phdr& segment : core.load_segments()) {
        if (segment.p_memsz == 0 && segment.p_filesz == 0 &&
            is_aligned(segment.p_align, kernel_alignment))
            continue;
        check_segment(segment);
        segments.push_back(segment);
    }

    require(std::ranges::count(segments, kernel_load_address, &GElf_Phdr::p_paddr) != 0,
            "wrong address: no segment begins at physical " + hex(kernel_load_address));
    const memory_region entry{core.header().e_entry - kernel_load_address, 1};
    require(
        std::ranges::any_of(segments, [&](auto& s) { return destination_of(s).overlaps(entry); }),
        "wrong address: the entry " + hex(core.header().e_entry) +
            " is not a physical address in the core");
    return segments;
}

memory_region code_section(const elf_file& core, const std::string& name, u64 span) {
    const elf_file::section& section = core.section_named(name);
    const memory_region region{section.sh_addr - kernel_link_address, section.sh_size};
    require(section.is_loaded() && region.start <= span && region.size <= span - region.start,
            "wrong address: section " + name + " lies outside the segments");
    return region;
}

core_layout measure(const elf_file& core, std::span<const GElf_Phdr> segments) {
    core_layout layout{};
    for (const GElf_Phdr& segment : segments) {
        const memory_region place = destination_of(segment);
        layout.kernel_runtime_size =
            std::max(layout.kernel_runtime_size, place.start + segment.p_memsz);
        if (place.size != 0)
            layout.kernel_relocation_span = std::max(layout.kernel_relocation_span, place.end());
    }

    const memory_region init = code_section(core, ".init.text", layout.kernel_relocation_span);
    layout.kernel_text_size = code_section(core, ".text", layout.kernel_relocation_span).end();
    layout.kernel_inittext_offset = init.start;
    layout.kernel_inittext_size = init.size;
    return layout;
}

// Everything stays at its offset in the file; all but headers and segments becomes zeros.
byte_vector strip(const elf_file& core, std::span<const GElf_Phdr> segments) {
    byte_vector bytes;
    const auto keep = [&](memory_region part) {
        if (part.size != 0)
            overlay(bytes, part.start, core.bytes_at(part.start, part.size));
    };

    auto header = load<Elf64_Ehdr>(core.bytes_at(0, sizeof(Elf64_Ehdr)).data());
    header.e_shoff = header.e_shnum = header.e_shstrndx = 0;
    overlay(bytes, 0, bytes_of(header));
    keep({header.e_phoff, header.e_phnum * sizeof(Elf64_Phdr)});
    for (const GElf_Phdr& segment : segments)
        keep(source_of(segment));

    bytes.resize(align_up(bytes.size(), sizeof(relocation_entry)));
    return bytes;
}

// The image moves the segments in order, inside the area they were unpacked to. The relocation
// list follows them there, and above it runs the image itself.
void check_moves(std::vector<GElf_Phdr> segments, u64 list_start) {
    std::erase_if(segments, [](const GElf_Phdr& segment) { return segment.p_filesz == 0; });
    for (auto moved = segments.begin(); moved != segments.end(); ++moved) {
        const memory_region target = destination_of(*moved);
        const std::string complaint = "moving " + name_of(*moved) + " into place would overwrite ";
        require(target.end() <= list_start, complaint + "the relocation list or the image");
        for (auto later = moved + 1; later != segments.end(); ++later)
            require(!target.overlaps(source_of(*later)) && !target.overlaps(destination_of(*later)),
                    complaint + name_of(*later));
    }
}

}  // namespace

unpacked_core prepare_core(const elf_file& core) {
    check_header(core.header());
    const std::vector<GElf_Phdr> segments = checked_segments(core);

    unpacked_core result{.layout = measure(core, segments)};
    result.bytes = strip(core, segments);
    check_moves(segments, result.bytes.size());
    for (const relocation_entry entry :
         make_relocation_list(core, result.layout.kernel_runtime_size))
        append(result.bytes, bytes_of(entry));

    require(result.bytes.size() <= room_in_window, too_large);
    result.layout.unpacked_image_size = static_cast<u32>(result.bytes.size());
    return result;
}
