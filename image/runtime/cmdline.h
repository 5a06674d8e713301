// The lookups of common/cmdline_scan.h, on the command line of active_boot_params.
#pragma once

#include "base/integers.h"

u64 cmdline_address();

// As much of the line as the core will read. There must be a line.
size_t cmdline_length();

int cmdline_get_value(const char* option, char* buffer, int size);
int cmdline_word_position(const char* option);

// Without any command line, every flag counts as given.
inline bool cmdline_has_flag(const char* option) {
    return cmdline_word_position(option) != 0;
}
