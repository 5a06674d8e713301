// Numbers in NUL-terminated text. Base 0 means: 16 after "0x", 8 after "0", else 10.
#pragma once

#include "base/integers.h"

// Read as many digits as there are, wrapping on overflow. `end` may be null.
u64 simple_strtoull(const char* text, const char** end, unsigned base);
s64 simple_strtoll(const char* text, const char** end, unsigned base);

// The whole text must be the number, but for a leading "+" and a final line feed.
// Returns 0, error_invalid or error_out_of_range.
int kstrtoull(const char* text, unsigned base, u64* result);

// A size with an optional suffix K, M, G, T, P or E. `end` may be null.
u64 memparse(const char* text, const char** end);

enum option_ending : int {
    option_absent = 0,
    option_last = 1,
    option_before_comma = 2,
    option_starts_range = 3,
};

// Reads one integer of a list and steps past it, and past a comma after it. `value` may be null.
option_ending get_option(const char** text, int* value);

// Reads a list such as "1-4,7" into ints[1] onwards and its length into ints[0]. With `nints` 0 it
// only counts. Returns the unparsed rest.
const char* get_options(const char* text, int nints, int* ints);
