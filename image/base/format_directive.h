// What the directives of the image's formatter and of the setup program's have in common.
#pragma once

#include <cstdarg>

#include "base/integers.h"
#include "base/text.h"

// Of a width or a precision.
inline constexpr int absent = -1;

struct directive_flags {
    bool left_justify;
    bool plus_sign;
    bool space_sign;
    bool alternate;
    bool zero_fill;

    const char* sign_for(bool negative) const {
        return negative ? "-" : plus_sign ? "+" : space_sign ? " " : "";
    }
};

inline directive_flags take_flags(const char*& format) {
    directive_flags flags{};
    for (;; ++format) {
        if (*format == '-')
            flags.left_justify = true;
        else if (*format == '+')
            flags.plus_sign = true;
        else if (*format == ' ')
            flags.space_sign = true;
        else if (*format == '#')
            flags.alternate = true;
        else if (*format == '0')
            flags.zero_fill = true;
        else
            return flags;
    }
}

// Decimal digits, or "*" for the next argument; 0 without either.
inline int take_count(const char*& format, va_list& arguments) {
    if (skip_prefix(format, "*"))
        return va_arg(arguments, int);
    u32 count = 0;
    for (; is_digit(*format); ++format)
        count = count * 10 + (*format - '0');
    return static_cast<int>(count);
}
