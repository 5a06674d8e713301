// Bytes that are nothing in particular.
#pragma once

#include <random>

#include "support/files.h"

// Bytes that do not compress, the same for the same seed.
inline byte_vector noise(size_t size, u32 seed = 1) {
    std::minstd_rand random(seed);
    byte_vector bytes(size);
    for (u8& byte : bytes)
        byte = static_cast<u8>(random() >> 8);
    return bytes;
}

// Memory that nobody has cleared, at its worst: no string ends, and every table entry is present.
inline byte_vector dirt(size_t size) {
    byte_vector bytes = noise(size);
    for (u8& byte : bytes)
        byte |= 1;
    return bytes;
}

// Guests with this much RAM, as most have, start with dirt in all of it.
inline constexpr u64 dirty_ram_size = 512 * MiB;
