// What the packer and the image agree on about the core.
//
// The payload is one zstd frame, followed by the unpacked size as a u32. It unpacks to an ELF64
// executable followed by the image_relocation_list:
//
//     0, entries of 64-bit fields..., 0, entries of 32-bit fields...
#pragma once

#include <algorithm>

#include "base/bits.h"

// Where the core's first byte is linked. Its "virtual base" is that byte's offset in the window,
// which as linked equals the physical address.
inline constexpr u64 kernel_load_address = 16 * MiB;
inline constexpr u64 kernel_window_start = 0xffffffff80000000;
inline constexpr u64 kernel_window_size = 1 * GiB;
inline constexpr u64 kernel_link_address = kernel_window_start + kernel_load_address;
inline constexpr u64 kernel_alignment = large_page_size;

// The low half of a field's address as linked.
using relocation_entry = s32;

// The build constants. Offsets and spans count from the core's first byte.
struct core_layout {
    u32 packed_payload_size;
    u32 unpacked_image_size;
    u64 kernel_runtime_size;
    u64 kernel_relocation_span;
    u64 kernel_text_size;
    u64 kernel_inittext_offset;
    u64 kernel_inittext_size;

    // The memory in which the core can be both unpacked and run.
    constexpr u64 needed_size() const {
        return align_up(std::max<u64>(unpacked_image_size, kernel_runtime_size), kernel_alignment);
    }

    // How far above the output the image must lie, so that unpacking never overtakes the part of
    // the payload that it has yet to read.
    constexpr u64 in_place_distance() const {
        constexpr u64 largest_block = 128 * KiB;
        const u64 margin = unpacked_image_size / 256 + largest_block;
        return align_up(unpacked_image_size + margin - packed_payload_size, page_size);
    }
};
static_assert(sizeof(core_layout) == 48);
