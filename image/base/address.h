// The image runs identity-mapped, so a physical address and a pointer are the same number.
#pragma once

#include "base/integers.h"

template <typename T = void>
T* pointer_to(u64 address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

template <typename T>
u64 address_of(T* object) {
    return reinterpret_cast<uintptr_t>(object);
}

struct memory_region {
    u64 start;
    u64 size;

    constexpr u64 end() const { return start + size; }
    constexpr bool overlaps(memory_region other) const {
        return start < other.end() && other.start < end();
    }
    bool operator==(const memory_region&) const = default;
};

template <typename T>
memory_region region_of(const T& object) {
    return {address_of(&object), sizeof object};
}
