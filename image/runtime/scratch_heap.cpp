/*
 * Hands out blocks by moving a cursor up through a static array, and counts the live ones to know
 * when the cursor can go back.
 */
#include "runtime/scratch_heap.h"

#include "base/address.h"
#include "base/bits.h"

namespace {

constexpr u64 block_alignment = 8;

alignas(block_alignment) u8 heap_area[scratch_heap_size];

struct {
    u64 start;
    u64 end;     // 0 for no bound.
    u64 cursor;  // 0 stands for `start`.
    int live_count;
} scratch_heap;

}  // namespace

void scratch_heap_setup() {
    scratch_heap.start = address_of(heap_area);
    scratch_heap.end = scratch_heap.start + sizeof heap_area;
}

u64 scratch_heap_start() {
    return scratch_heap.start;
}

void* scratch_alloc(int size) {
    if (size < 0)
        return nullptr;
    if (scratch_heap.cursor == 0)
        scratch_heap.cursor = scratch_heap.start;

    const u64 block = align_up(scratch_heap.cursor, block_alignment);
    scratch_heap.cursor = block + size;
    // The cursor has already moved, so a refusal leaves it at or beyond the end, where later
    // requests fail too.
    if (scratch_heap.end != 0 && scratch_heap.cursor >= scratch_heap.end)
        return nullptr;

    ++scratch_heap.live_count;
    return pointer_to(block);
}

void scratch_release(void* /*block*/) {
    // Only the count decides, so each successful allocation needs exactly one release.
    if (--scratch_heap.live_count == 0)
        scratch_heap.cursor = scratch_heap.start;
}
