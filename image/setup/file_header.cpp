/*
 * Computes the header of a file that serves both as a PE application for UEFI firmware and as a
 * kernel for boot loaders that read the setup header. The setup program comes first in the file
 * and the protected-mode part follows it, so offsets within that part are shifted by the setup's
 * size wherever the PE fields use them. The setup header instead keeps its offsets relative to the
 * part or to the real-mode entry.
 */
#include "setup/file_header.h"

#include <bit>

#include "setup/stack.h"

namespace {

constexpr u32 kernel_pe_magic = 0x818223cd;
constexpr u32 headers_size = page_size;

// Loaders count some offsets from the setup program's entry, which follows the boot sector.
constexpr u32 real_mode_entry = offsetof(file_header, hdr.jump);

// Every section lies in memory where it lies in the file.
pe_section section(const char* name, u32 start, u32 file_end, u32 memory_end, u32 flags) {
    pe_section section{.virtual_size = memory_end - start,
                       .virtual_address = start,
                       .size_of_raw_data = file_end - start,
                       .pointer_to_raw_data = start,
                       .characteristics = flags | pe_section_flag::readable};
    // The terminator is not copied, and a PE section name has room for eight characters.
    for (char* to = section.name; *name != '\0';)
        *to++ = *name++;
    return section;
}

coff_header make_coff_header() {
    return {.signature = pe_signature,
            .machine = pe_machine::amd64,
            .number_of_sections = std::extent_v<decltype(file_header::sections)>,
            .number_of_symbols = 1,
            .size_of_optional_header = sizeof(pe_optional_header),
            .characteristics =
                pe_file::executable | pe_file::line_numbers_stripped | pe_file::debug_stripped};
}

// PE addresses count from the start of the file's image. With a setup of 0x5000 bytes, a firmware
// entry at 0x400 in the part becomes 0x5400.
pe_optional_header make_optional_header(u32 head, const protected_layout& part) {
    return {.magic = pe32_plus_magic,
            .linker_version = {2, 20},
            .size_of_code = part.data_start,
            .size_of_initialized_data = part.memory_size - part.data_start,
            .address_of_entry_point = head + part.firmware_entry,
            .base_of_code = head,
            .section_alignment = page_size,
            .file_alignment = sector_size,
            .image_version = {3, 0},
            .size_of_image = head + part.memory_size,
            .size_of_headers = headers_size,
            .subsystem = pe_subsystem_efi_application,
            .dll_characteristics = pe_nx_compatible,
            .number_of_rva_and_sizes = pe_directory_count};
}

// The entry code puts the image's end at output + init_size, so this must be whole pages.
u32 init_size_of(const image_pieces& pieces) {
    // Unpacking in place and running the kernel need different amounts of room, and the loader
    // must reserve the larger. Only the second is rounded here, so the first must already come out
    // in whole pages. A runtime size of 0x1a00100 counts as 0x1a01000.
    const u64 to_unpack = pieces.core.in_place_distance() + pieces.part.memory_size;
    const u64 to_run = align_up(pieces.core.kernel_runtime_size, page_size);
    return static_cast<u32>(std::max(to_unpack, to_run));
}

u16 jump_over_header() {
    constexpr u8 short_jump = 0xeb;
    // Little-endian order puts the opcode in the first byte and the distance in the second. The
    // distance counts from the end of this two-byte instruction, where the signature begins: 0x6a
    // bytes would give 0x6aeb. It must stay below 0x80, since a short jump's distance is signed.
    return short_jump | (sizeof(file_header) - offsetof(file_header, hdr.header)) << 8;
}

setup_header make_setup_header(const image_pieces& pieces) {
    constexpr u32 syssize_unit = 16;
    const auto& [setup, part, core] = pieces;
    using namespace xloadflag;
    // The boot sector is not counted in setup_sects, so 16 KiB of setup gives 31. The part's size
    // is rounded up to 16-byte units: 0x1234 bytes become 0x124. The banner and the heap's end are
    // offsets from the real-mode entry, hence the subtraction. The minimum alignment is stored as
    // a power of two, so 2 MiB would be 21, and the command line's size leaves out its terminator.
    return {
        .setup_sects = static_cast<u8>(setup.size() / sector_size - 1),
        .root_flags = root_read_only,
        .syssize = align_up(part.file_size, syssize_unit) / syssize_unit,
        .vid_mode = vid_mode_normal,
        .boot_flag = 0xaa55,
        .jump = jump_over_header(),
        .header = signature("HdrS"),
        .version = 0x020f,
        .start_sys_seg = 0x1000,
        .kernel_version = static_cast<u16>(setup.banner_offset - real_mode_entry),
        .loadflags = loadflag::loaded_high,
        .setup_move_size = 32 * KiB,
        .code32_start = 1 * MiB,
        .heap_end_ptr = static_cast<u16>(setup.bss_end + SETUP_STACK_SIZE - real_mode_entry),
        .initrd_addr_max = default_initrd_addr_max,
        .kernel_alignment = kernel_alignment,
        .relocatable_kernel = 1,
        .min_alignment = std::countr_zero(kernel_alignment),
        .xloadflags = entry64 | above_4g | handover32 | handover64 |
                      runtime_services_after_restart | five_levels_supported | five_levels_enabled,
        .cmdline_size = cmdline_capacity - 1,
        .payload_offset = part.payload_offset,
        .payload_length = core.packed_payload_size,
        .pref_address = kernel_load_address,
        .init_size = init_size_of(pieces),
        .handover_offset = part.handover_entry,
        .kernel_info_offset = part.kernel_info_offset,
    };
}

}  // namespace

file_header make_file_header(const image_pieces& pieces) {
    using namespace pe_section_flag;
    // These are the borders between sections: each section starts where the one before it ends,
    // and the first starts after the header page. They must be multiples of the page size, which
    // the optional header declares as the section alignment. Only .data is longer in memory than
    // in the file; the loader fills the rest with zeros.
    const u32 compat = pieces.setup.compat_offset;
    const u32 head = pieces.setup.size();
    const u32 data = head + pieces.part.data_start;

    file_header header{
        .dos = {.magic = dos_magic,
                .kernel_magic = kernel_pe_magic,
                .pe_header_offset = offsetof(file_header, coff)},
        .coff = make_coff_header(),
        .optional = make_optional_header(head, pieces.part),
        .sections =
            {
                section(".setup", headers_size, compat, compat, initialised_data | discardable),
                section(".compat", compat, head, head, initialised_data | discardable),
                section(".text", head, data, data, code | executable),
                section(".data", data, head + pieces.part.file_size, head + pieces.part.memory_size,
                        initialised_data | writable),
            },
        .hdr = make_setup_header(pieces),
    };
    // Done separately because the initialiser above does not name this member.
    header.fill.fill(0xff);
    return header;
}

// The COFF header can name only one machine, amd64, so this record offers 32-bit firmware an entry
// point of its own. Like the main one, it is shifted by the setup's size.
compat_record make_compat_record(const image_pieces& pieces) {
    return {.kind = compat_kind_entry,
            .length = sizeof(compat_record),
            .machine = pe_machine::i386,
            .entry_point = pieces.setup.size() + pieces.part.compat_entry};
}
