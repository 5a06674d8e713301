#include "runtime/console.h"

#include "base/c_library.h"
#include "base/storage.h"
#include "common/port_access.h"
#include "common/uart.h"
#include "common/vga.h"
#include "runtime/boot_params.h"

// An error may be reported before zero-initialised data has been cleared, and must find no console.
SURVIVES_MOVE int console_serial_port = 0;

namespace {

SURVIVES_MOVE int console_text_cols = 0;
SURVIVES_MOVE int console_text_rows = 0;
text_cell* console_video_base;
u16 console_crtc_port;

struct cursor {
    int x;
    int y;

    int cell() const { return y * console_text_cols + x; }
};

void write_to_serial(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '\n')
            console_serial_send('\r');
        console_serial_send(*text);
    }
}

void start_new_line(cursor& at) {
    at.x = 0;
    if (at.y + 1 < console_text_rows)
        ++at.y;
    else
        console_scroll_screen();
}

void write_crtc(u8 index, u8 value) {
    port_access_table.write_byte(index, console_crtc_port);
    port_access_table.write_byte(value, console_crtc_port + 1);
}

void write_to_screen(const char* text) {
    // The position lives in boot_params, so that the core goes on where we stopped.
    screen_info& screen = active_boot_params->screen_info;
    cursor at{screen.orig_x, screen.orig_y};

    for (; *text != '\0'; ++text) {
        if (*text != '\n') {
            console_video_base[at.cell()].character = *text;
            ++at.x;
        }
        if (*text == '\n' || at.x >= console_text_cols)
            start_new_line(at);
    }

    screen.orig_x = static_cast<u8>(at.x);
    screen.orig_y = static_cast<u8>(at.y);
    write_crtc(crtc_cursor_high, high_byte(at.cell()));
    write_crtc(crtc_cursor_low, low_byte(at.cell()));
}

}  // namespace

void console_attach_screen(const screen_info& screen) {
    const bool monochrome = screen.orig_video_mode == video_mode_monochrome;
    console_video_base = pointer_to<text_cell>(monochrome ? mono_text_memory : colour_text_memory);
    console_crtc_port = monochrome ? mono_crtc_port : colour_crtc_port;
    console_text_rows = screen.orig_video_lines;
    console_text_cols = screen.orig_video_cols;
}

void console_detach_screen() {
    console_text_rows = 0;
    console_text_cols = 0;
}

void console_serial_send(u8 byte) {
    uart_send(static_cast<u16>(console_serial_port), byte);
}

void console_scroll_screen() {
    const size_t kept_cells = (console_text_rows - 1) * console_text_cols;
    memmove(console_video_base, console_video_base + console_text_cols,
            kept_cells * sizeof(text_cell));
    for (text_cell& cell : std::span(console_video_base + kept_cells, console_text_cols))
        cell.character = ' ';
}

void console_write(const char* text) {
    if (console_serial_port != 0)
        write_to_serial(text);
    if (console_text_rows != 0 && console_text_cols != 0)
        write_to_screen(text);
}

void console_write_number(u64 value, unsigned base, int minimum_digits) {
    char buffer[80];
    char* const end = std::end(buffer) - 1;
    *end = '\0';

    char* digits = end;
    do {
        const u64 digit = value % base;
        *--digits = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0 || end - digits < minimum_digits);
    console_write(digits);
}

void console_write_hex(u64 value) {
    console_write_number(value, 16, 2 * sizeof value);
}

void console_write_dec(u64 value) {
    console_write_number(value, 10, 1);
}
