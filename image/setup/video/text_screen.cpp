/*
 * Describes the text screen in screen_info and carries its contents across a change of mode. The
 * cursor, mode and size must be stored first, since saving copies as many cells as that
 * description gives, from the text memory it selected. After a mode set the description is stored
 * again, and restoring lays the saved cells out for the new size. Sizes given to
 * note_new_text_mode override the BIOS's own.
 */
#include "setup/video/text_screen.h"

#include "common/vga.h"
#include "machine/real_mode.h"
#include "setup/heap.h"
#include "setup/params.h"

video_state_record video_state;

namespace {

constexpr bios_function set_cursor{bios_video, 0x0200};
constexpr bios_function get_cursor{bios_video, 0x0300};

constexpr u16 cga_rows = 25;
constexpr u16 blank_cell = 0x0720;  // A space, grey on black.

screen_info& screen = setup_params.screen_info;

u32 text_memory;

struct {
    int cols;
    int rows;
    u8 cursor_x;
    u8 cursor_y;
    u16* cells;  // Null when nothing was saved.
} saved;

u32 address_of_cell(int index) {
    return text_memory + index * sizeof(text_cell);
}

void store_cursor() {
    constexpr u8 cursor_off = bit(5);
    constexpr u8 flag_cursor_hidden = bit(0);

    const bios_reg_frame reply = ask_bios(get_cursor);
    screen.orig_x = reply.dl;
    screen.orig_y = reply.dh;

    // A top line below the bottom one, such as 7 and 6, draws no cursor, so it counts as hidden
    // even without the off bit.
    const u8 top_line = bit_field(reply.ch, 4, 0);
    const u8 bottom_line = bit_field(reply.cl, 4, 0);
    // A mode set shows the cursor again, so the flag says what holds now, not what held once.
    if ((reply.ch & cursor_off) || top_line > bottom_line)
        screen.flags |= flag_cursor_hidden;
    else
        screen.flags &= ~flag_cursor_hidden;
}

void store_display_mode() {
    const bios_reg_frame reply = ask_bios(get_display_mode);
    screen.orig_video_mode = display_mode_in(reply);
    screen.orig_video_page = reply.bh;
    text_memory =
        screen.orig_video_mode == video_mode_monochrome ? mono_text_memory : colour_text_memory;
}

void store_geometry() {
    const u16 rows = video_state.adapter == adapter_kind::cga ? cga_rows : bios_text_rows();
    screen.orig_video_points = bios_font_height();
    screen.orig_video_cols =
        video_state.forced_cols != 0 ? video_state.forced_cols : bios_text_cols();
    screen.orig_video_lines = video_state.forced_rows != 0 ? video_state.forced_rows : rows;
}

// Blank beyond the saved screen: going from 25 rows to 50 fills rows 25 to 49 with grey spaces,
// while a smaller screen loses what lies to the right and below.
u16 saved_cell(int x, int y) {
    return x < saved.cols && y < saved.rows ? saved.cells[y * saved.cols + x] : blank_cell;
}

void restore_cursor() {
    // A saved row 49 becomes 24 on a screen of 25 rows. Reading the cursor back afterwards brings
    // screen_info up to date.
    const u8 x = std::min<u8>(saved.cursor_x, screen.orig_video_cols - 1);
    const u8 y = std::min<u8>(saved.cursor_y, screen.orig_video_lines - 1);
    ask_bios(set_cursor, {.dx = register_pair(y, x)});
    store_cursor();
}

}  // namespace

u16 bios_text_cols() {
    return machine::read_physical_word(bios_data::text_columns);
}

u16 bios_text_rows() {
    // The BIOS keeps the number of the last row, counted from 0, so 24 means 25 rows.
    return machine::read_physical_byte(bios_data::last_text_row) + 1;
}

u16 bios_font_height() {
    return machine::read_physical_word(bios_data::font_height);
}

void note_new_text_mode(u16 cols, u16 rows) {
    video_state.needs_restoring = true;
    video_state.forced_cols = cols;
    video_state.forced_rows = rows;
}

void store_text_mode_state() {
    store_cursor();
    store_display_mode();
    store_geometry();
}

void save_text_screen() {
    constexpr u32 room_for_mode_lists = 512;
    // This also clears cells, so that returning early for want of room makes restore_text_screen
    // leave the screen and cursor alone.
    saved = {screen.orig_video_cols, screen.orig_video_lines, screen.orig_x, screen.orig_y};

    const int count = saved.cols * saved.rows;
    const u32 size = count * sizeof(text_cell);
    if (!heap_has_room(size + room_for_mode_lists))
        return;
    saved.cells = static_cast<u16*>(heap_take(size));
    for (int i = 0; i < count; ++i)
        saved.cells[i] = machine::read_physical_word(address_of_cell(i));
}

void restore_text_screen() {
    if (video_state.graphics || !saved.cells)
        return;
    // Counts through the new screen row by row, while saved_cell indexes by the old width.
    int index = 0;
    for (int y = 0; y < screen.orig_video_lines; ++y)
        for (int x = 0; x < screen.orig_video_cols; ++x)
            machine::write_physical_word(address_of_cell(index++), saved_cell(x, y));
    restore_cursor();
}
