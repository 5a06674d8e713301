#include "setup/printf.h"

#include <algorithm>
#include <iterator>

#include "base/c_library.h"
#include "base/format_directive.h"
#include "base/text.h"
#include "setup/console.h"

namespace {

// Console text goes out as it is made: a buffer for it could outgrow the stack.
struct output {
    char* buffer;  // Null for the console.
    int length;

    void put(char c) {
        if (buffer)
            buffer[length] = c;
        else
            setup_putchar(c);
        ++length;
    }

    void put(const char* text, int count) {
        while (count-- > 0)
            put(*text++);
    }

    void repeat(char c, int count) {
        while (count-- > 0)
            put(c);
    }
};

struct directive : directive_flags {
    bool half_size;
    char conversion;
    int width = absent;
    int precision = absent;
};

// Stops at the format's end, which then is the conversion.
directive take_directive(const char*& format, va_list& arguments) {
    directive spec{take_flags(format)};
    if (is_digit(*format) || *format == '*') {
        const int width = take_count(format, arguments);
        spec.left_justify |= width < 0;
        spec.width = std::max(width, -width);
    }
    if (skip_prefix(format, "."))
        spec.precision = std::max(take_count(format, arguments), 0);

    spec.half_size = *format == 'h';
    if (spec.half_size || to_lower(*format) == 'l')
        ++format;

    spec.conversion = *format;
    if (*format != '\0')
        ++format;
    return spec;
}

// The prefix and the zeros belong to numbers.
struct field {
    const char* text;
    int length;
    const char* prefix = "";
    int zeros;
};

void put_field(output& out, const directive& spec, const field& content) {
    const auto prefix_length = static_cast<int>(strlen(content.prefix));
    const int padding = spec.width - prefix_length - content.zeros - content.length;
    if (!spec.left_justify)
        out.repeat(' ', padding);
    out.put(content.prefix, prefix_length);
    out.repeat('0', content.zeros);
    out.put(content.text, content.length);
    if (spec.left_justify)
        out.repeat(' ', padding);
}

void put_number(output& out, const directive& spec, u32 value, u32 base, const char* prefix) {
    constexpr int most_digits = 11;
    char area[most_digits];
    char* first = std::end(area);
    do {
        const char digit = "0123456789ABCDEF"[value % base];
        *--first = spec.conversion == 'x' ? to_lower(digit) : digit;
        value /= base;
    } while (value != 0);

    const auto digits = static_cast<int>(std::end(area) - first);
    int columns = std::max(digits, spec.precision);
    if (spec.zero_fill && !spec.left_justify)
        columns = std::max(columns, spec.width - static_cast<int>(strlen(prefix)));
    put_field(out, spec, {first, digits, prefix, columns - digits});
}

void put_signed(output& out, const directive& spec, int argument) {
    const int value = spec.half_size ? static_cast<s16>(argument) : argument;
    put_number(out, spec, value < 0 ? -static_cast<u32>(value) : value, 10,
               spec.sign_for(value < 0));
}

void put_unsigned(output& out, const directive& spec, u32 argument, u32 base, const char* prefix) {
    const u32 value = spec.half_size ? static_cast<u16>(argument) : argument;
    put_number(out, spec, value, base, spec.alternate ? prefix : "");
}

void put_pointer(output& out, directive spec, const void* pointer) {
    constexpr int pointer_digits = 8;
    if (spec.width == absent) {
        spec.width = pointer_digits;
        spec.zero_fill = true;
    }
    const auto value = static_cast<u32>(reinterpret_cast<uintptr_t>(pointer));
    put_number(out, spec, value, 16, spec.alternate ? "0X" : "");
}

void put_character(output& out, const directive& spec, char c) {
    put_field(out, spec, {&c, 1});
}

void put_string(output& out, const directive& spec, const char* text) {
    const size_t limit = spec.precision == absent ? INT32_MAX : spec.precision;
    put_field(out, spec, {text, static_cast<int>(strnlen(text, limit))});
}

void convert(output& out, const directive& spec, va_list& arguments) {
    switch (spec.conversion) {
    case 'd':
    case 'i':
        return put_signed(out, spec, va_arg(arguments, int));
    case 'u':
        return put_unsigned(out, spec, va_arg(arguments, u32), 10, "");
    case 'o':
        return put_unsigned(out, spec, va_arg(arguments, u32), 8, "0");
    case 'x':
        return put_unsigned(out, spec, va_arg(arguments, u32), 16, "0x");
    case 'X':
        return put_unsigned(out, spec, va_arg(arguments, u32), 16, "0X");
    case 'p':
        return put_pointer(out, spec, va_arg(arguments, const void*));
    case 'c':
        return put_character(out, spec, static_cast<char>(va_arg(arguments, int)));
    case 's':
        return put_string(out, spec, va_arg(arguments, const char*));
    case 'n':
        *va_arg(arguments, int*) = out.length;
        return;
    case '%':
    case '\0':
        return out.put('%');
    default:
        out.put('%');
        return out.put(spec.conversion);
    }
}

int format_to(output out, const char* format, va_list arguments) {
    va_list remaining;
    va_copy(remaining, arguments);
    while (*format != '\0') {
        if (const char c = *format++; c == '%')
            convert(out, take_directive(format, remaining), remaining);
        else
            out.put(c);
    }
    va_end(remaining);
    return out.length;
}

}  // namespace

int setup_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = format_to({.buffer = nullptr}, format, arguments);
    va_end(arguments);
    return length;
}

int setup_sprintf(char* buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = setup_vsprintf(buffer, format, arguments);
    va_end(arguments);
    return length;
}

int setup_vsprintf(char* buffer, const char* format, va_list arguments) {
    const int length = format_to({.buffer = buffer}, format, arguments);
    buffer[length] = '\0';
    return length;
}
