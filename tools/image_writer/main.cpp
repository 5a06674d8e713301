// Joins the linked setup program and the linked protected-mode part into the image file.

#include <iostream>

#include "base/memory.h"
#include "setup/file_header.h"
#include "support/elf_file.h"

namespace {

u32 offset_of(const elf_file& program, std::string_view symbol) {
    return static_cast<u32>(program.address_of_symbol(symbol));
}

setup_layout measure_setup(const elf_file& setup) {
    return {.compat_offset = offset_of(setup, "compat_records"),
            .banner_offset = offset_of(setup, "release_banner"),
            .data_end = offset_of(setup, "setup_data_end"),
            .bss_end = offset_of(setup, "setup_bss_end")};
}

protected_layout measure_part(const elf_file& part) {
    return {.payload_offset = offset_of(part, "packed_payload"),
            .kernel_info_offset = offset_of(part, "kernel_info"),
            .firmware_entry = offset_of(part, "firmware_image_entry"),
            .compat_entry = offset_of(part, "compat_image_entry_32"),
            .handover_entry = offset_of(part, "handover_entry_32"),
            .data_start = offset_of(part, "data_start"),
            .file_size = offset_of(part, "file_end"),
            .memory_size = offset_of(part, "image_end")};
}

byte_vector join(const elf_file& setup, const elf_file& part) {
    const byte_vector part_bytes = part.memory_image();
    const image_pieces pieces{
        .setup = measure_setup(setup),
        .part = measure_part(part),
        .core = load<core_layout>(&part_bytes[offset_of(part, "build_constants")]),
    };

    byte_vector file = setup.memory_image();
    overlay(file, 0, bytes_of(make_file_header(pieces)));
    overlay(file, pieces.setup.compat_offset, bytes_of(make_compat_record(pieces)));
    overlay(file, pieces.setup.size(), part_bytes);
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: write-image SETUP.elf PROTECTED.elf OUT\n";
        return EXIT_FAILURE;
    }
    try {
        write_file(argv[3], join(elf_file(read_file(argv[1])), elf_file(read_file(argv[2]))));
    } catch (const std::exception& error) {
        std::cerr << "write-image: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
}
