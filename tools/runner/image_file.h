// An image file, as a boot loader sees it.
#pragma once

#include "base/memory.h"
#include "formats/boot_protocol.h"
#include "formats/payload.h"
#include "setup/file_header.h"
#include "support/files.h"

struct image_file {
    explicit image_file(const path& file) : bytes(read_file(file)) {}

    file_header headers() const { return load<file_header>(bytes.data()); }
    setup_header header() const { return headers().hdr; }
    size_t setup_size() const { return (header().setup_sects + 1) * sector_size; }

    std::span<u8> protected_part() { return std::span(bytes).subspan(setup_size()); }
    std::span<u8> payload() {
        return protected_part().subspan(header().payload_offset, header().payload_length);
    }

    // Where the protected-mode part, loaded at `load_address`, will unpack the core by default,
    // and where it will move itself to.
    static u64 output_for(u64 load_address) {
        return std::max(align_up(load_address, kernel_alignment), kernel_load_address);
    }
    u64 copy_base_for(u64 load_address) const {
        const u64 extent = headers().optional.size_of_image - setup_size();
        return output_for(load_address) + header().init_size - extent;
    }

    byte_vector bytes;
};
