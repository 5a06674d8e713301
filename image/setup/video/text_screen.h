// The text screen: its description in screen_info, and its contents across a change of mode.
#pragma once

#include "setup/bios.h"

enum class adapter_kind : u8 { cga, ega, vga };

// What the cards know of the screen, beyond the BIOS's own account.
struct video_state_record {
    adapter_kind adapter;
    bool graphics;
    bool needs_restoring;
    u16 forced_cols;  // 0 where the BIOS's value holds.
    u16 forced_rows;
};

extern video_state_record video_state;

inline constexpr bios_function get_display_mode{bios_video, 0x0f00};
inline constexpr bios_function set_display_mode{bios_video, 0x0000};

// The mode in an answer to get_display_mode, whose top bit is a flag.
inline u8 display_mode_in(const bios_reg_frame& reply) {
    return bit_field(reply.al, 6, 0);
}

// From the BIOS data area. The rows are not kept there before the EGA.
u16 bios_text_cols();
u16 bios_text_rows();
u16 bios_font_height();

// A card has set a text mode of this size, and the screen is blank.
void note_new_text_mode(u16 cols, u16 rows);

void store_text_mode_state();

// Both go by the state stored last. Without room on the heap, they do nothing.
void save_text_screen();
void restore_text_screen();
