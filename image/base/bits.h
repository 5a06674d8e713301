#pragma once

#include <concepts>
#include <type_traits>

#include "base/integers.h"

constexpr u64 bit(unsigned position) {
    return u64{1} << position;
}

// Bits `high` down to `low` of a value, both included, as the processor manuals write them.
template <std::unsigned_integral T>
constexpr T bit_field(T value, unsigned high, unsigned low) {
    return static_cast<T>((value >> low) & (all_ones >> (63 - (high - low))));
}

constexpr u8 low_byte(u32 value) {
    return static_cast<u8>(value);
}

constexpr u8 high_byte(u32 word) {
    return static_cast<u8>(word >> 8);
}

constexpr u32 low_half(u64 value) {
    return static_cast<u32>(value);
}

constexpr u32 high_half(u64 value) {
    return static_cast<u32>(value >> 32);
}

constexpr u64 join_halves(u32 low, u32 high) {
    return u64{high} << 32 | low;
}

// Alignments are powers of two.
template <std::unsigned_integral T>
constexpr T align_down(T value, std::type_identity_t<T> alignment) {
    return value & ~(alignment - 1);
}

template <std::unsigned_integral T>
constexpr T align_up(T value, std::type_identity_t<T> alignment) {
    return align_down<T>(value + (alignment - 1), alignment);
}

constexpr bool is_aligned(u64 value, u64 alignment) {
    return (value & (alignment - 1)) == 0;
}

// The number that holds these characters when stored in memory: signature("HdrS").
template <size_t Size>
consteval auto signature(const char (&text)[Size]) {
    static_assert(Size == 5 || Size == 9);
    std::conditional_t<Size == 5, u32, u64> value = 0;
    for (size_t i = Size - 1; i-- > 0;)
        value = value << 8 | static_cast<u8>(text[i]);
    return value;
}
