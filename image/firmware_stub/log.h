// The stub's messages, on the firmware's console. Usable only until boot services end.
#pragma once

#include "formats/uefi_status.h"

// How a format begins: the byte 1 and its level. A format without a level is always shown.
#define STUB_ERROR "\0013ERROR: "
#define STUB_WARNING "\0014WARNING: "
#define STUB_INFO "\0016"
#define STUB_DEBUG "\0017DEBUG: "

namespace log_level {
inline constexpr int quiet = 4;
inline constexpr int normal = 5;
inline constexpr int debug = 10;
}  // namespace log_level

// Messages of a lower level are shown.
extern int stub_log_level;

// Formats as format_to_buffer does. Returns the length; 0 for a message that is not shown, and -1
// for one that was cut short.
int stub_log(const char* format, ...);

void conout_write_utf8(const char* text);
efi_status conout_write_utf16(const char16_t* text);
