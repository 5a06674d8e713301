// The text screen of a VGA and its predecessors.
#pragma once

#include "base/integers.h"

struct text_cell {
    char character;
    u8 attribute;
};
static_assert(offsetof(text_cell, attribute) == 1);

inline constexpr u32 mono_text_memory = 0xb0000;
inline constexpr u32 colour_text_memory = 0xb8000;

// Index ports; the data port is the next one.
inline constexpr u16 mono_crtc_port = 0x3b4;
inline constexpr u16 colour_crtc_port = 0x3d4;

inline constexpr u8 crtc_cursor_high = 0x0e;
inline constexpr u8 crtc_cursor_low = 0x0f;
