// Routines of general use.
#pragma once

#include <array>

#include "nevra/types.h"

extern "C" {
// The bit-reflected CRC-32 of IEEE 802.3, without a final inversion.
u32 crc32_le(u32 seed, const u8* bytes, size_t size);

// Each byte with its bits in reverse order.
extern const std::array<u8, 256> byte_rev_table;

void get_random_bytes(void* buffer, size_t size);
}
