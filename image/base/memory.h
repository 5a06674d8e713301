#pragma once

#include "base/integers.h"

// Reads or writes a value at an address of any alignment.
template <typename T>
T load(const void* place) {
    T value;
    __builtin_memcpy(&value, place, sizeof value);
    return value;
}

template <typename T>
void store(void* place, T value) {
    __builtin_memcpy(place, &value, sizeof value);
}

// Whether a forward copy would overwrite source bytes before it has read them.
inline bool overlaps_from_above(const void* destination, const void* source, size_t size) {
    const auto to = reinterpret_cast<uintptr_t>(destination);
    const auto from = reinterpret_cast<uintptr_t>(source);
    return to > from && to - from < size;
}

// The bodies of memmove and memset.
void move_memory(void* destination, const void* source, size_t size);
void fill_memory(void* destination, u8 value, size_t size);
