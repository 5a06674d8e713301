#include "core/runtime/heap.h"

#include "base/bits.h"
#include "base/c_library.h"
#include "core/panic.h"
#include "nevra/locks.h"
#include "nevra/memory.h"

namespace {

// As an instruction it traps, and as a pointer it faults.
constexpr u8 freed_byte = 0xcc;

// The heap is a row of blocks, each a header and the units after it.
struct alignas(heap_alignment) unit {
    size_t units;  // With the header. Zero in a heap that was never used.
    bool in_use;
};

unit heap[heap_size / sizeof(unit)];
constexpr unit* heap_end = heap + heap_size / sizeof(unit);
spinlock_t heap_lock;
size_t used_blocks;

void join_free_neighbours(unit* block) {
    while (block + block->units != heap_end && !block[block->units].in_use)
        block->units += block[block->units].units;
}

unit* first_fit(size_t units) {
    if (heap->units == 0)
        heap->units = heap_end - heap;
    for (unit* block = heap; block != heap_end; block += block->units) {
        if (block->in_use)
            continue;
        join_free_neighbours(block);
        if (block->units >= units)
            return block;
    }
    return nullptr;
}

}  // namespace

void* kzalloc(size_t size) {
    const irqsave_lock lock(heap_lock);
    const size_t units = 1 + align_up(size, sizeof(unit)) / sizeof(unit);
    unit* block = size < heap_size ? first_fit(units) : nullptr;
    if (!block)
        return nullptr;
    if (block->units > units)
        block[units] = {.units = block->units - units};
    *block = {.units = units, .in_use = true};
    ++used_blocks;
    return memset(block + 1, 0, size);
}

void kfree(void* block) {
    if (!block)
        return;
    const irqsave_lock lock(heap_lock);
    unit& header = static_cast<unit*>(block)[-1];
    if (!header.in_use)
        panic("a block is freed twice");
    header.in_use = false;
    --used_blocks;
    memset(block, freed_byte, (header.units - 1) * sizeof(unit));
}

size_t blocks_in_use() {
    return used_blocks;
}
