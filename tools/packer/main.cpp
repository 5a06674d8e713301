// Turns a core into the image's payload and build constants.

#include <iostream>

#include "packer/compress.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: pack-core CORE OUT ZSTD_LEVEL\n";
        return EXIT_FAILURE;
    }
    try {
        const elf_file core(read_file(argv[1]));
        write_file(argv[2], pack(prepare_core(core), std::atoi(argv[3])));
        // Possible, but far more often a forgotten flag, which would show only when booting.
        if (std::ranges::count(core.sections(), SHT_RELA, &GElf_Shdr::sh_type) == 0)
            std::cerr << argv[1] << ": warning: no relocations; linked without --emit-relocs?\n";
    } catch (const std::exception& error) {
        std::cerr << argv[1] << ": " << error.what() << '\n';
        return EXIT_FAILURE;
    }
}
