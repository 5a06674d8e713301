// Bitmaps, lowest bit first. They are read and written by the byte, because one that the firmware
// made need not end on a whole word.
#pragma once

#include "base/integers.h"

void bits_set_range(u8* bitmap, u64 first, u64 count);
void bits_clear_range(u8* bitmap, u64 first, u64 count);

// The first such bit from `offset` on, or `size` if there is none below that.
u64 next_set_bit(const u8* bitmap, u64 size, u64 offset);
u64 next_clear_bit(const u8* bitmap, u64 size, u64 offset);
