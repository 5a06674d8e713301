// The start of the image file, which describes it to UEFI firmware and to boot loaders at once.
// Compiled into the tool that writes the file.
//
//     | file_header | setup code | .compat, setup data | protected-mode part ...
//     0             0x26c        compat_offset         setup_size
#pragma once

#include <array>

#include "formats/boot_protocol.h"
#include "formats/payload.h"
#include "formats/pe.h"

struct [[gnu::packed]] file_header {
    dos_header dos;
    coff_header coff;
    pe_optional_header optional;
    pe_section sections[4];
    // Covers `sentinel`, for loaders that copy this whole sector into boot_params.
    std::array<u8, 0x59> fill;
    setup_header hdr;
};
static_assert(offsetof(file_header, hdr) == offsetof(boot_params, hdr));

// Offsets in the file.
struct setup_layout {
    u32 compat_offset;
    u32 banner_offset;
    u32 data_end;
    u32 bss_end;

    // Firmware wants the next section to begin on a page.
    u32 size() const { return align_up<u32>(data_end, page_size); }
};

// Offsets from _head.
struct protected_layout {
    u32 payload_offset;
    u32 kernel_info_offset;
    u32 firmware_entry;
    u32 compat_entry;
    u32 handover_entry;
    u32 data_start;
    u32 file_size;
    u32 memory_size;
};

struct image_pieces {
    setup_layout setup;
    protected_layout part;
    core_layout core;
};

file_header make_file_header(const image_pieces& pieces);
compat_record make_compat_record(const image_pieces& pieces);
