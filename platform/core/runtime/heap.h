// The memory behind kzalloc. It lies in the core, so that modules placed there can reach the core
// with 32-bit displacements.
#pragma once

#include "base/integers.h"

inline constexpr size_t heap_size = 256 * KiB;
inline constexpr size_t heap_alignment = 64;

size_t blocks_in_use();
