// The VGA's own registers, for what its BIOS neither does nor tells.
#pragma once

#include "base/bits.h"

namespace crtc {
inline constexpr u8 vertical_total = 0x06;
inline constexpr u8 overflow = 0x07;  // The high bits of the vertical values.
inline constexpr u8 vertical_retrace_start = 0x10;
inline constexpr u8 vertical_retrace_end = 0x11;
inline constexpr u8 vertical_display_end = 0x12;
inline constexpr u8 vertical_blank_start = 0x15;
inline constexpr u8 vertical_blank_end = 0x16;

// In vertical_retrace_end; it guards the first eight registers.
inline constexpr u8 write_protect = bit(7);
}  // namespace crtc

// The last visible scan line, whose ten bits lie in two registers.
class display_end {
public:
    explicit display_end(int scan_lines) : last_(scan_lines - 1) {}

    u8 low_bits() const { return low_byte(last_); }

    u8 merged_into(u8 overflow) const {
        return (overflow & ~(place_of_bit8 | place_of_bit9)) |
               (last_ & bit(8) ? place_of_bit8 : 0) | (last_ & bit(9) ? place_of_bit9 : 0);
    }

private:
    static constexpr u8 place_of_bit8 = bit(1);
    static constexpr u8 place_of_bit9 = bit(6);

    u32 last_;
};

u8 read_crtc(u8 index);
void write_crtc(u8 index, u8 value);

// Retimes a text mode from 400 scan lines to 480.
void use_480_scan_lines();

// Whether the mode that has just been set is a text mode.
bool registers_show_text_mode();
