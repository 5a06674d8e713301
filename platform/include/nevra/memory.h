// Allocation, and per-CPU data.
#pragma once

#include "nevra/machine.h"

// Allocation flags. An atomic allocation never sleeps, so an interrupt handler may ask for one.
enum class gfp_t : u32 { atomic = 0x820 };

extern "C" {
// Zeroed memory, or null.
void* kzalloc(size_t size);
void kfree(void* block);
}

template <typename T>
T* this_cpu_ptr(T* per_cpu_pointer) {
    return reinterpret_cast<T*>(reinterpret_cast<u8*>(per_cpu_pointer) + this_cpu_offset());
}
