#include "base/format.h"

#include <algorithm>
#include <string_view>

#include "base/bits.h"
#include "base/c_library.h"
#include "base/format_directive.h"
#include "base/memory.h"
#include "base/text.h"
#include "base/unicode.h"

namespace {

// Counts every character, and stores those that fit.
class output {
public:
    output(char* buffer, size_t size) : buffer_(buffer), size_(size) {}

    void put(char c) {
        if (position_ < size_)
            buffer_[position_] = c;
        ++position_;
    }

    void put(std::string_view text) {
        for (const char c : text)
            put(c);
    }

    void repeat(char c, s64 count) {
        if (count <= 0)
            return;
        if (position_ < size_)
            memset(buffer_ + position_, c, std::min<u64>(count, size_ - position_));
        position_ += count;
    }

    // A character that does not fit whole ends the stored text.
    void put_utf8(char32_t character) {
        const int length = utf8_length(character);
        if (length == 1)
            return put(static_cast<char>(character));
        if (position_ + length >= size_)
            return repeat('\0', length);

        const u8 lead_mark = low_byte(0xff00 >> length);
        unsigned shift = bits_per_continuation * (length - 1);
        put(static_cast<char>(lead_mark | character >> shift));
        while (shift != 0) {
            shift -= bits_per_continuation;
            put(static_cast<char>(utf8_continuation_mark |
                                  (character >> shift) % bit(bits_per_continuation)));
        }
    }

    int finish() {
        if (size_ != 0)
            buffer_[std::min(position_, size_ - 1)] = '\0';
        return static_cast<int>(position_);
    }

private:
    char* buffer_;
    size_t size_;
    size_t position_ = 0;
};

enum class length_modifier { none, hh, h, l, ll };

struct directive : directive_flags {
    s64 width;
    int precision = absent;
    length_modifier length;
    char conversion;
};

length_modifier take_length(const char*& format) {
    if (skip_prefix(format, "h"))
        return skip_prefix(format, "h") ? length_modifier::hh : length_modifier::h;
    if (skip_prefix(format, "l"))
        return skip_prefix(format, "l") ? length_modifier::ll : length_modifier::l;
    return length_modifier::none;
}

directive take_directive(const char*& format, va_list& arguments) {
    directive spec{take_flags(format)};
    spec.width = take_count(format, arguments);
    if (spec.width < 0) {
        spec.left_justify = true;
        spec.width = -spec.width;
    }
    if (skip_prefix(format, "."))
        spec.precision = std::max(take_count(format, arguments), absent);
    if (spec.left_justify || spec.precision != absent)
        spec.zero_fill = false;

    spec.length = take_length(format);
    spec.conversion = *format++;
    return spec;
}

template <typename Body>
void put_padded(output& out, const directive& spec, s64 length, Body put_body) {
    if (!spec.left_justify)
        out.repeat(' ', spec.width - length);
    put_body();
    if (spec.left_justify)
        out.repeat(' ', spec.width - length);
}

// The digit writers fill backwards from `end` and return the first digit. Decimal digits are made
// by multiplying with reciprocals; nothing divides.

char* emit_dec4(char* end, u32 value) {
    for (int i = 0; i < 4; ++i) {
        const u32 tenth = value * 0xccd >> 15;
        *--end = static_cast<char>('0' + value - 10 * tenth);
        value = tenth;
    }
    return end;
}

// Writes the four lowest digits and returns the rest of the value.
u32 emit_dec4_split(char*& end, u32 value) {
    const auto carry = static_cast<u32>(value * u64{0x346dc5d7} >> 43);
    end = emit_dec4(end, value - 10000 * carry);
    return carry;
}

// The factors are 2^16, 2^32 and 2^48 in groups of four digits: 6 5536, 42 9496 7296 and
// 281 4749 7671 0656.
char* decimal_digits(char* end, u64 value) {
    const auto piece = [value](unsigned index) -> u32 { return u16(value >> 16 * index); };
    char* first = end;
    u32 carry =
        emit_dec4_split(first, piece(0) + 5536 * piece(1) + 7296 * piece(2) + 656 * piece(3));
    carry = emit_dec4_split(first, carry + 6 * piece(1) + 9496 * piece(2) + 7671 * piece(3));
    carry = emit_dec4_split(first, carry + 42 * piece(2) + 4749 * piece(3));
    carry = emit_dec4_split(first, carry + 281 * piece(3));
    first = emit_dec4(first, carry);

    while (first != end && *first == '0')
        ++first;
    return first;
}

// 0 has no digits; the precision supplies its "0".
char* digits_of(char* end, u64 value, char conversion) {
    if (conversion == 'd' || conversion == 'i' || conversion == 'u')
        return decimal_digits(end, value);

    const unsigned digit_bits = conversion == 'o' ? 3 : 4;
    for (; value != 0; value >>= digit_bits) {
        const char digit = "0123456789ABCDEF"[value % bit(digit_bits)];
        *--end = conversion == 'X' ? digit : to_lower(digit);
    }
    return end;
}

void put_number(output& out, const directive& spec, u64 magnitude, std::string_view sign = {}) {
    constexpr int most_digits = 22;
    constexpr int pointer_digits = 16;

    char area[most_digits];
    char* const end = std::end(area);
    const std::string_view digits(digits_of(end, magnitude, spec.conversion), end);
    const auto digit_count = static_cast<s64>(digits.size());

    const int default_precision = spec.conversion == 'p' ? pointer_digits : 1;
    s64 body =
        std::max<s64>(spec.precision == absent ? default_precision : spec.precision, digit_count);

    std::string_view prefix = sign;
    if (spec.alternate && spec.conversion == 'o' && body == digit_count)
        ++body;
    if (spec.alternate && body > 0 && (to_lower(spec.conversion) == 'x' || spec.conversion == 'p'))
        prefix = spec.conversion == 'X' ? "0X" : "0x";
    const auto prefix_length = static_cast<s64>(prefix.size());
    if (spec.zero_fill)
        body = std::max(body, spec.width - prefix_length);

    put_padded(out, spec, prefix_length + body, [&] {
        out.put(prefix);
        out.repeat('0', body - digit_count);
        out.put(digits);
    });
}

s64 take_signed(length_modifier length, va_list& arguments) {
    if (length >= length_modifier::l)
        return va_arg(arguments, s64);
    const int value = va_arg(arguments, int);
    if (length == length_modifier::hh)
        return static_cast<s8>(value);
    return length == length_modifier::h ? static_cast<s16>(value) : value;
}

u64 take_unsigned(length_modifier length, va_list& arguments) {
    if (length >= length_modifier::l)
        return va_arg(arguments, u64);
    const unsigned value = va_arg(arguments, unsigned);
    if (length == length_modifier::hh)
        return static_cast<u8>(value);
    return length == length_modifier::h ? static_cast<u16>(value) : value;
}

void put_signed(output& out, const directive& spec, s64 value) {
    put_number(out, spec, value < 0 ? -static_cast<u64>(value) : value, spec.sign_for(value < 0));
}

void put_bytes(output& out, const directive& spec, std::string_view text) {
    put_padded(out, spec, static_cast<s64>(text.size()), [&] { out.put(text); });
}

// Calls visit(character) for as many whole characters as `room` bytes of UTF-8 hold, and returns
// their bytes. Reads no unit that could not contribute, so a bounded text needs no terminator.
template <typename Visit>
int for_each_character(const u8* units, int room, Visit visit) {
    int total = 0;
    while (total < room) {
        const auto unit = load<char16_t>(units);
        const int room_left = room - total - utf8_length(unit);
        if (unit == 0 || room_left < (is_high_surrogate(unit) ? 1 : 0))
            break;
        units += sizeof unit;

        char32_t character = is_surrogate(unit) ? replacement_character : unit;
        if (is_high_surrogate(unit) && is_low_surrogate(load<char16_t>(units))) {
            character = join_surrogates(unit, load<char16_t>(units));
            units += sizeof unit;
        }
        visit(character);
        total += utf8_length(character);
    }
    return total;
}

// The firmware's texts need not be aligned.
void put_utf16(output& out, const directive& spec, const void* text, int room) {
    const auto* units = static_cast<const u8*>(text);
    put_padded(out, spec, for_each_character(units, room, [](char32_t) {}), [&] {
        for_each_character(units, room, [&](char32_t character) { out.put_utf8(character); });
    });
}

void put_character(output& out, const directive& spec, int value) {
    const char16_t wide[] = {static_cast<char16_t>(value), 0};
    const auto narrow = static_cast<char>(value);
    if (spec.length == length_modifier::l)
        put_utf16(out, spec, wide, INT32_MAX);
    else
        put_bytes(out, spec, {&narrow, 1});
}

void put_string(output& out, const directive& spec, const char* text) {
    constexpr std::string_view null_text = "(null)";
    const int room = spec.precision == absent ? INT32_MAX : spec.precision;
    if (!text)
        put_bytes(out, spec, room >= std::ssize(null_text) ? null_text : "");
    else if (spec.length == length_modifier::l)
        put_utf16(out, spec, text, room);
    else
        put_bytes(out, spec, {text, strnlen(text, room)});
}

// False for an unknown conversion.
bool convert(output& out, const directive& spec, va_list& arguments) {
    switch (spec.conversion) {
    case 'd':
    case 'i':
        put_signed(out, spec, take_signed(spec.length, arguments));
        return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        put_number(out, spec, take_unsigned(spec.length, arguments));
        return true;
    case 'p':
        put_number(out, spec, va_arg(arguments, uintptr_t));
        return true;
    case 'c':
        put_character(out, spec, va_arg(arguments, int));
        return true;
    case 's':
        put_string(out, spec, va_arg(arguments, const char*));
        return true;
    default:
        return false;
    }
}

}  // namespace

int format_to_buffer(char* buffer, size_t size, const char* format, va_list arguments) {
    output out(buffer, size);
    va_list remaining;
    va_copy(remaining, arguments);

    while (*format != '\0') {
        const char c = *format++;
        if (c != '%' || skip_prefix(format, "%"))
            out.put(c);
        else if (!convert(out, take_directive(format, remaining), remaining))
            break;
    }

    va_end(remaining);
    return out.finish();
}

int format_into(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = format_to_buffer(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}
