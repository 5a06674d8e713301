#include "setup/heap.h"

#include "machine/real_mode.h"
#include "setup/console.h"
#include "setup/params.h"
#include "setup/stack.h"

namespace {

// Offsets in the program's segment.
u32 setup_heap_ptr;
u32 setup_heap_end;

}  // namespace

void set_up_heap() {
    reset_heap();
    if (!loader_gave_heap()) {
        setup_heap_end = setup_heap_ptr;
        setup_puts("WARNING: Ancient bootloader, some functionality may be limited!\n");
        return;
    }
    // The loader counts from the entry, which follows the boot sector.
    setup_heap_end = std::min<u32>(setup_params.hdr.heap_end_ptr + sector_size,
                                   machine::stack_pointer() - SETUP_STACK_SIZE);
}

void reset_heap() {
    setup_heap_ptr = machine::end_of_program();
}

bool heap_has_room(u32 size) {
    return setup_heap_ptr + size <= setup_heap_end;
}

void* heap_take(u32 size) {
    const u32 block = align_up<u32>(setup_heap_ptr, sizeof(u16));
    setup_heap_ptr = block + size;
    return machine::object_at(static_cast<u16>(block));
}
