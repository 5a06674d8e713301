// The stand-in core's output, on the first serial port.
#pragma once

#include <cstdarg>

[[gnu::format(printf, 1, 2)]] void print(const char* format, ...);
void print_arguments(const char* format, va_list arguments);
