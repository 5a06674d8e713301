// Writes the file that the emulator's guests find in their RAM.

#include <fstream>
#include <iostream>

#include "rigs/noise.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make-dirty-ram OUT\n";
        return EXIT_FAILURE;
    }
    const byte_vector piece = dirt(1 * MiB);
    std::ofstream file(argv[1], std::ios::binary);
    for (u64 size = 0; size < dirty_ram_size; size += piece.size())
        file.write(reinterpret_cast<const char*>(piece.data()), std::ssize(piece));
    return file.flush() ? EXIT_SUCCESS : EXIT_FAILURE;
}
