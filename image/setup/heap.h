// The room between the program's end and its stack. Only a reset gives anything back.
#pragma once

#include "base/integers.h"

// Sizes the heap by the loader's word. Without that, it warns and the heap stays empty.
void set_up_heap();
void reset_heap();

bool heap_has_room(u32 size);

// The caller has asked for room. Blocks of even sizes lie end to end.
void* heap_take(u32 size);
