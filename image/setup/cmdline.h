// The command line, as far as real mode can reach it: only one that starts below 1 MiB is read.
#pragma once

// As cmdline_get_value_at. Out of reach, every value is absent.
int setup_cmdline_value(const char* option, char* buffer, int size);

// As cmdline_word_position_at. Out of reach or without a command line the result is -1, so that
// every flag counts as present.
int setup_cmdline_flag(const char* option);
