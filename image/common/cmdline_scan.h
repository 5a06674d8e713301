// Lookups in a command line that stays where the loader put it. Blanks and control bytes separate
// words. A line without a terminator ends with the 64 KiB that one real-mode segment can reach.
#pragma once

#include "base/integers.h"

// Copies the value of the last word "option=value", cut to fit and terminated. Returns the value's
// full length, or -1 without such a word. Address 0 gives -1 and leaves the buffer alone.
int cmdline_get_value_at(uintptr_t address, const char* option, char* buffer, int size);

// The position, from 1, of the first word that equals `option`; 0 without one; -1 for address 0.
int cmdline_word_position_at(uintptr_t address, const char* option);
