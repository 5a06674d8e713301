// The standard routines that our code, zstd and the compiler call. The host tests use the host's.
#pragma once

#include "base/integers.h"

extern "C" {
void* memcpy(void* destination, const void* source, size_t size) noexcept;
void* memmove(void* destination, const void* source, size_t size) noexcept;
void* memset(void* destination, int value, size_t size) noexcept;
int memcmp(const void* left, const void* right, size_t size) noexcept;
size_t strlen(const char* text) noexcept;
size_t strnlen(const char* text, size_t limit) noexcept;
}
