// The CRC-32 of Ethernet, by which the core and its tests compare bulk data.
#pragma once

#include <array>
#include <span>

#include "base/integers.h"

// Computed at compile time. Each entry is what eight single-bit rounds make of that byte, letting
// crc32_update take a byte per step.
inline constexpr auto crc32_table = [] {
    constexpr u32 reversed_polynomial = 0xedb88320;
    std::array<u32, 256> table{};
    for (u32 byte = 0; byte < table.size(); ++byte) {
        table[byte] = byte;
        for (int round = 0; round < 8; ++round)
            table[byte] = table[byte] >> 1 ^ (table[byte] & 1 ? reversed_polynomial : 0);
    }
    return table;
}();

// Takes and returns the raw state without inversion, so data may come in several pieces.
constexpr u32 crc32_update(u32 crc, std::span<const u8> bytes) {
    for (const u8 byte : bytes)
        crc = crc >> 8 ^ crc32_table[static_cast<u8>(crc ^ byte)];
    return crc;
}

// The digits "123456789" give 0xcbf43926, and empty input gives 0.
constexpr u32 crc32_of(std::span<const u8> bytes) {
    return ~crc32_update(~u32{0}, bytes);
}
