// Formatted text, with the contract of vsnprintf: the result is the length of the whole text, also
// when it was cut to fit. The conversions are d, i, u, o, x, X, p, c and s, with hh, h, l and ll;
// "%ls" and "%lc" take UTF-16 and write UTF-8. An unknown conversion ends the output.
#pragma once

#include <cstdarg>

#include "base/integers.h"

int format_to_buffer(char* buffer, size_t size, const char* format, va_list arguments);
int format_into(char* buffer, size_t size, const char* format, ...);
