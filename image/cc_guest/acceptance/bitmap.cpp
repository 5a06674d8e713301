#include "cc_guest/acceptance/bitmap.h"

namespace {

constexpr u64 bits_per_byte = 8;

u8 mask_of(u64 index) {
    return static_cast<u8>(1 << index % bits_per_byte);
}

u64 next_bit_that_is(bool value, const u8* bitmap, u64 size, u64 offset) {
    for (u64 i = offset; i < size; ++i)
        if (static_cast<bool>(bitmap[i / bits_per_byte] & mask_of(i)) == value)
            return i;
    return size;
}

}  // namespace

void bits_set_range(u8* bitmap, u64 first, u64 count) {
    for (u64 i = first; i < first + count; ++i)
        bitmap[i / bits_per_byte] |= mask_of(i);
}

void bits_clear_range(u8* bitmap, u64 first, u64 count) {
    for (u64 i = first; i < first + count; ++i)
        bitmap[i / bits_per_byte] &= ~mask_of(i);
}

u64 next_set_bit(const u8* bitmap, u64 size, u64 offset) {
    return next_bit_that_is(true, bitmap, size, offset);
}

u64 next_clear_bit(const u8* bitmap, u64 size, u64 offset) {
    return next_bit_that_is(false, bitmap, size, offset);
}
