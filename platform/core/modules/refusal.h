#pragma once

#include "core/console.h"

// Says why a request is not carried out. Always false.
[[gnu::format(printf, 1, 2)]] inline bool refuse(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    print("  refused: ");
    print_arguments(format, arguments);
    print("\n");
    va_end(arguments);
    return false;
}
