#include "base/memory.h"

namespace {

using word = uintptr_t;

void copy_forward(u8* to, const u8* from, size_t size) {
    const size_t whole_words = size - size % sizeof(word);
    size_t done = 0;
    // The whole core passes through here, on its way from the file's offsets to its own.
#pragma GCC unroll 4
    for (; done < whole_words; done += sizeof(word))
        store(to + done, load<word>(from + done));
    for (; done < size; ++done)
        to[done] = from[done];
}

void copy_backward(u8* to, const u8* from, size_t size) {
    while (size-- > 0)
        to[size] = from[size];
}

}  // namespace

void move_memory(void* destination, const void* source, size_t size) {
    auto* to = static_cast<u8*>(destination);
    const auto* from = static_cast<const u8*>(source);
    if (overlaps_from_above(to, from, size))
        copy_backward(to, from, size);
    else
        copy_forward(to, from, size);
}

void fill_memory(void* destination, u8 value, size_t size) {
    auto* to = static_cast<u8*>(destination);
    const word in_every_byte = ~word{0} / 0xff * value;
    const size_t whole_words = size - size % sizeof(word);
    size_t done = 0;
    for (; done < whole_words; done += sizeof(word))
        store(to + done, in_every_byte);
    for (; done < size; ++done)
        to[done] = value;
}
