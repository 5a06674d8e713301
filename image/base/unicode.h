// UTF-16, the firmware's form of text, and UTF-8, ours.
#pragma once

#include "base/integers.h"

inline constexpr char32_t replacement_character = 0xfffd;
inline constexpr char32_t first_high_surrogate = 0xd800;
inline constexpr char32_t first_low_surrogate = 0xdc00;
inline constexpr char32_t last_low_surrogate = 0xdfff;
inline constexpr char32_t first_paired_character = 0x10000;
inline constexpr char32_t last_character = 0x10ffff;
inline constexpr unsigned bits_per_surrogate = 10;

inline constexpr u8 utf8_continuation_mark = 0x80;
inline constexpr unsigned bits_per_continuation = 6;

constexpr bool is_high_surrogate(char32_t unit) {
    return unit >= first_high_surrogate && unit < first_low_surrogate;
}

constexpr bool is_low_surrogate(char32_t unit) {
    return unit >= first_low_surrogate && unit <= last_low_surrogate;
}

constexpr bool is_surrogate(char32_t unit) {
    return is_high_surrogate(unit) || is_low_surrogate(unit);
}

constexpr char32_t join_surrogates(char16_t high, char16_t low) {
    return first_paired_character + ((high - first_high_surrogate) << bits_per_surrogate) +
           (low - first_low_surrogate);
}

constexpr char16_t high_surrogate_of(char32_t character) {
    return first_high_surrogate + ((character - first_paired_character) >> bits_per_surrogate);
}

constexpr char16_t low_surrogate_of(char32_t character) {
    return first_low_surrogate + character % (1 << bits_per_surrogate);
}

constexpr int utf8_length(char32_t character) {
    return 1 + (character > 0x7f) + (character > 0x7ff) + (character > 0xffff);
}
