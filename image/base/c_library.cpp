#include "base/c_library.h"

#include "base/memory.h"

// A program may bring its own, as the decompressor does to report overlaps.
[[gnu::weak]] void* memcpy(void* destination, const void* source, size_t size) noexcept {
    return memmove(destination, source, size);
}

void* memmove(void* destination, const void* source, size_t size) noexcept {
    move_memory(destination, source, size);
    return destination;
}

void* memset(void* destination, int value, size_t size) noexcept {
    fill_memory(destination, static_cast<u8>(value), size);
    return destination;
}

int memcmp(const void* left, const void* right, size_t size) noexcept {
    const auto* a = static_cast<const u8*>(left);
    const auto* b = static_cast<const u8*>(right);
    for (size_t i = 0; i < size; ++i)
        if (a[i] != b[i])
            return a[i] - b[i];
    return 0;
}

// Called by std::string_view alone. It stays out of the header because the host declares it
// differently.
extern "C" const void* memchr(const void* memory, int value, size_t size) noexcept;

const void* memchr(const void* memory, int value, size_t size) noexcept {
    const auto* bytes = static_cast<const u8*>(memory);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] == static_cast<u8>(value))
            return bytes + i;
    return nullptr;
}

size_t strlen(const char* text) noexcept {
    return strnlen(text, SIZE_MAX);
}

size_t strnlen(const char* text, size_t limit) noexcept {
    size_t length = 0;
    while (length < limit && text[length] != '\0')
        ++length;
    return length;
}
