// The decompressor's only allocator: a bump cursor over a static area. Memory comes back when the
// last live block is released, and not before.
#pragma once

#include "base/integers.h"

inline constexpr size_t scratch_heap_size = 192 * KiB;

// Sets the heap's bounds; live blocks are not disturbed.
void scratch_heap_setup();

u64 scratch_heap_start();

// An 8-byte aligned block, or null. After a refusal every request fails until the heap is empty.
void* scratch_alloc(int size);
void scratch_release(void* block);
