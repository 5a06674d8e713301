/*
 * Identifies the adapter and sets its text modes through the BIOS, with direct register writes for
 * 480 scan lines. Each mode starts from the basic 80x25 one, and row counts follow from scan lines
 * divided by font height. The order matters: a mode set brings back the default font, so fonts are
 * loaded after it, and loading a font reprograms the display end, so that is written last. The
 * adapter found by the probe also decides how text_screen counts rows.
 */
#include "setup/video/vga_card.h"

#include "setup/params.h"
#include "setup/video/registers.h"
#include "setup/video/text_screen.h"

namespace {

using namespace mode_number;

constexpr bios_function set_cursor_shape{bios_video, 0x0100};
constexpr bios_function load_8x14_font{bios_video, 0x1111};
constexpr bios_function load_8x8_font{bios_video, 0x1112};
constexpr bios_function get_display_combination{bios_video, 0x1a00};

// One function for many purposes, chosen by BL.
constexpr bios_function alternate_select{bios_video, 0x1200};
constexpr u8 get_ega_info = 0x10;
constexpr u8 use_ega_print_screen = 0x20;
constexpr u8 choose_scan_lines = 0x30;
constexpr u8 scan_lines_350 = 1;
constexpr u8 cursor_emulation = 0x34;
constexpr u8 emulation_off = 1;

constexpr u8 colour_text_mode = 3;

constexpr video_mode_entry cga_modes[] = {{text_80x25, 80, 25}};
constexpr video_mode_entry ega_modes[] = {{text_80x25, 80, 25}, {text_small_font, 80, 43}};
constexpr video_mode_entry vga_modes[] = {
    {text_80x25, 80, 25}, {text_small_font, 80, 50}, {text_80x43, 80, 43}, {text_80x28, 80, 28},
    {text_80x30, 80, 30}, {text_80x34, 80, 34},      {text_80x60, 80, 60},
};

adapter_kind identify_adapter() {
    const bios_reg_frame ega_info = ask_bios(alternate_select, {.bx = get_ega_info});
    setup_params.screen_info.orig_video_ega_bx = ega_info.bx;
    // Without an EGA BIOS the call returns with BL untouched, still holding the request.
    if (ega_info.bl == get_ega_info)
        return adapter_kind::cga;

    // A VGA's BIOS answers with the function's own number.
    if (ask_bios(get_display_combination).al != high_byte(get_display_combination.ax))
        return adapter_kind::ega;
    setup_params.screen_info.orig_video_isVGA = 1;
    return adapter_kind::vga;
}

void set_basic_text_mode() {
    const bool monochrome = ask_bios(get_display_mode).al == video_mode_monochrome;
    ask_bios(set_display_mode.with(monochrome ? video_mode_monochrome : colour_text_mode));
}

// With emulation on, the BIOS would rescale the given lines to the font. Off, they are used as
// they stand: 6 and 7 are the last two lines of an 8-line character.
void put_cursor_on_lines(u8 top, u8 bottom) {
    ask_bios(alternate_select.with(emulation_off), {.bx = cursor_emulation});
    ask_bios(set_cursor_shape, {.cx = register_pair(top, bottom)});
}

void use_8x8_font() {
    ask_bios(load_8x8_font);
    // The BIOS's first print-screen routine knows only 25 rows.
    ask_bios(alternate_select, {.bx = use_ega_print_screen});
    put_cursor_on_lines(6, 7);
}

void use_8x14_font() {
    ask_bios(load_8x14_font);
    put_cursor_on_lines(11, 12);
}

// The choice of scan lines takes effect at the next mode set, so the mode is set again here. With
// the 8x8 font, 350 lines give 43 rows.
void use_350_scan_lines() {
    ask_bios(alternate_select.with(scan_lines_350), {.bx = choose_scan_lines});
    ask_bios(set_display_mode.with(colour_text_mode));
}

void end_display_after(int scan_lines) {
    constexpr u8 overflow_for_480_lines = 0x3c;
    const display_end end(scan_lines);
    // For 480 lines the last is 479, or 0x1df: the low register gets 0xdf, and bit 8 goes to bit 1
    // of the overflow value, turning 0x3c into 0x3e.
    write_crtc(crtc::overflow, end.merged_into(overflow_for_480_lines));
    write_crtc(crtc::vertical_display_end, end.low_bits());
}

}  // namespace

card_offer probe_vga_card() {
    video_state.adapter = identify_adapter();
    if (video_state.adapter == adapter_kind::cga)
        return {"CGA/MDA/HGC", cga_modes};
    if (video_state.adapter == adapter_kind::ega)
        return {"EGA", ega_modes};
    return {"VGA", vga_modes};
}

int set_vga_mode(const video_mode_entry& mode) {
    set_basic_text_mode();
    note_new_text_mode(mode.cols, mode.rows);

    // The 80x25 mode needs no case, being the basic mode just set. The small font gives 50 rows on
    // a VGA's 400 lines and 43 on an EGA's 350.
    switch (mode.mode_id) {
    case text_small_font:
        use_8x8_font();
        break;
    case text_80x43:
        use_350_scan_lines();
        use_8x8_font();
        break;
    case text_80x28:
        use_8x14_font();
        break;
    case text_80x30:
        use_480_scan_lines();
        end_display_after(30 * 16);
        break;
    case text_80x34:
        use_480_scan_lines();
        use_8x14_font();
        // 34 rows of 14 lines fill 476 of the 480, so the display ends 4 lines early and shows no
        // partial row.
        end_display_after(34 * 14);
        break;
    case text_80x60:
        use_480_scan_lines();
        use_8x8_font();
        end_display_after(60 * 8);
        break;
    }
    return 0;
}
