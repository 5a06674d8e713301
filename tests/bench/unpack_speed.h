#pragma once

#include "support/files.h"

// Medians of interleaved runs, in milliseconds.
struct unpack_speed {
    u64 unpacked_size;
    double unpack;  // All of unpack_kernel_image, relocation included.
    double zstd;    // The system's library, only decompressing the same frame.
};

// Runs the image's own code in this process. `symbols` is its protected-mode part as ELF.
unpack_speed measure_unpacking(const path& symbols);
