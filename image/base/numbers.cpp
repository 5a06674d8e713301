#include "base/numbers.h"

#include <algorithm>
#include <string_view>

#include "base/errors.h"
#include "base/text.h"

namespace {

constexpr unsigned not_a_digit = ~0U;

unsigned digit_value(char c) {
    if (is_digit(c))
        return c - '0';
    const char letter = to_lower(c);
    return letter >= 'a' && letter <= 'f' ? letter - 'a' + 10 : not_a_digit;
}

// Settles the base and steps over its prefix.
unsigned select_base(const char*& text, unsigned base) {
    const bool hex_prefix = text[0] == '0' && to_lower(text[1]) == 'x';
    if (base == 0 && hex_prefix && digit_value(text[2]) != not_a_digit)
        base = 16;
    else if (base == 0)
        base = text[0] == '0' ? 8 : 10;

    if (base == 16 && hex_prefix)
        text += 2;
    return base;
}

struct digit_run {
    u64 value;
    const char* end;
    bool overflowed;
};

digit_run read_digits(const char* text, unsigned base) {
    digit_run run{.end = text};
    for (; digit_value(*run.end) < base; ++run.end) {
        run.overflowed |= __builtin_mul_overflow(run.value, base, &run.value);
        run.overflowed |= __builtin_add_overflow(run.value, digit_value(*run.end), &run.value);
    }
    return run;
}

}  // namespace

u64 simple_strtoull(const char* text, const char** end, unsigned base) {
    base = select_base(text, base);
    const digit_run run = read_digits(text, base);
    if (end)
        *end = run.end;
    return run.value;
}

s64 simple_strtoll(const char* text, const char** end, unsigned base) {
    if (*text == '-')
        return static_cast<s64>(-simple_strtoull(text + 1, end, base));
    return static_cast<s64>(simple_strtoull(text, end, base));
}

int kstrtoull(const char* text, unsigned base, u64* result) {
    skip_prefix(text, "+");
    base = select_base(text, base);
    digit_run run = read_digits(text, base);
    if (run.overflowed)
        return error_out_of_range;
    if (run.end == text)
        return error_invalid;

    skip_prefix(run.end, "\n");
    if (*run.end != '\0')
        return error_invalid;
    *result = run.value;
    return 0;
}

u64 memparse(const char* text, const char** end) {
    constexpr std::string_view suffixes = "kmgtpe";
    constexpr unsigned bits_per_suffix = 10;

    u64 size = simple_strtoull(text, &text, 0);
    if (const size_t rank = suffixes.find(to_lower(*text)); rank != suffixes.npos) {
        size <<= bits_per_suffix * (rank + 1);
        ++text;
    }
    if (end)
        *end = text;
    return size;
}

option_ending get_option(const char** text, int* value) {
    if (!*text || **text == '\0')
        return option_absent;

    const char* digits = **text == '-' ? *text + 1 : *text;
    const auto number = static_cast<int>(simple_strtoll(*text, text, 0));
    if (value)
        *value = number;

    if (*text == digits)
        return option_absent;
    if (skip_prefix(*text, ","))
        return option_before_comma;
    return **text == '-' ? option_starts_range : option_last;
}

const char* get_options(const char* text, int nints, int* ints) {
    const bool count_only = nints == 0;
    const int room = count_only ? INT32_MAX : nints - 1;

    int count = 0;
    while (count < room) {
        int first = 0;
        const option_ending ending = get_option(&text, &first);
        if (ending == option_absent)
            break;

        s64 length = 1;
        if (ending == option_starts_range) {
            // The upper bound stays in the text; the next round reads it as a plain number.
            const auto bound = static_cast<int>(simple_strtoll(++text, nullptr, 0));
            if (bound < first)
                break;
            length = s64{bound} - first;
        }

        const auto taken = static_cast<int>(std::min<s64>(length, room - count));
        for (int i = 0; !count_only && i < taken; ++i)
            ints[1 + count + i] = first + i;
        count += taken;
        if (ending == option_last)
            break;
    }
    ints[0] = count;
    return text;
}
