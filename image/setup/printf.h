// The setup program's formatter, for 32-bit arguments: d, i, u, o, x, X, p, c, s and n, with flags,
// width, precision and h, l or L. An unknown conversion is copied. Each returns the text's length.
#pragma once

#include <cstdarg>

[[gnu::format(printf, 1, 2)]] int setup_printf(const char* format, ...);

// The buffer must hold the whole text and its NUL.
[[gnu::format(printf, 2, 3)]] int setup_sprintf(char* buffer, const char* format, ...);
int setup_vsprintf(char* buffer, const char* format, va_list arguments);
