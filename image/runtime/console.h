// The decompressor's output: a serial port and the text screen. Until they are configured, and so
// on the whole firmware road, text is dropped.
#pragma once

#include "formats/boot_protocol.h"

extern int console_serial_port;  // 0 for none.

void console_attach_screen(const screen_info& screen);
void console_detach_screen();

void console_serial_send(u8 byte);
void console_scroll_screen();

void console_write(const char* text);

// `base` is 2 to 36, `minimum_digits` at most 79.
void console_write_number(u64 value, unsigned base, int minimum_digits);
void console_write_hex(u64 value);
void console_write_dec(u64 value);
