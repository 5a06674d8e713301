// Where a global must lie when it is used before the image has moved.
#pragma once

// The move carries only initialised data; the rest is cleared afterwards.
#define SURVIVES_MOVE [[gnu::section(".data")]]

// Scratch space, not yet cleared. The stack is by then in the copy, which may overlap the
// original's zero-initialised data; only the start of that area is sure to be left alone.
#define USED_BEFORE_MOVE [[gnu::section(".bss.early")]]
