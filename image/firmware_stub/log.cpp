#include "firmware_stub/log.h"

#include <bit>

#include "base/format.h"
#include "base/unicode.h"
#include "firmware_stub/call.h"

int stub_log_level = log_level::normal;

namespace {

constexpr method<efi_status(efi_text_output* self, const char16_t* text)> output_string{1};

constexpr int no_level = -1;

// Steps `format` past its prefix, if it has one.
int take_level(const char*& format) {
    constexpr char continuation = 'c';
    if (format[0] != '\1')
        return no_level;
    const char mark = format[1];
    if (mark != continuation && (mark < '0' || mark > '7'))
        return no_level;
    format += 2;
    return mark == continuation ? no_level : mark - '0';
}

// A byte that does not begin a well-formed sequence stands for itself.
char32_t take_character(const char*& text) {
    const u8 lead = *text++;
    const int length = std::countl_one(lead);
    if (length < 2 || length > 4)
        return lead;

    char32_t character = lead & (0xff >> length);
    const char* rest = text;
    for (int i = 1; i < length; ++i, ++rest) {
        const u8 byte = *rest;
        if (std::countl_one(byte) != 1)
            return lead;
        character = character << bits_per_continuation | (byte ^ utf8_continuation_mark);
    }
    if (character > last_character || is_surrogate(character) || utf8_length(character) != length)
        return lead;
    text = rest;
    return character;
}

}  // namespace

int stub_log(const char* format, ...) {
    const int level = take_level(format);
    if (stub_log_level <= level)
        return 0;
    if (level != no_level)
        conout_write_utf8("EFI stub: ");

    char message[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = format_to_buffer(message, sizeof message, format, arguments);
    va_end(arguments);

    conout_write_utf8(message);
    if (static_cast<unsigned>(length) < sizeof message)
        return length;
    conout_write_utf8("[Message truncated]\n");
    return -1;
}

void conout_write_utf8(const char* text) {
    constexpr size_t longest_character = 2;
    char16_t chunk[128];
    size_t count = 0;

    while (*text != '\0') {
        const char32_t character = take_character(text);
        if (character == '\n')
            chunk[count++] = '\r';
        if (character < first_paired_character) {
            chunk[count++] = static_cast<char16_t>(character);
        } else {
            chunk[count++] = high_surrogate_of(character);
            chunk[count++] = low_surrogate_of(character);
        }

        if (*text == '\0' || count + longest_character >= std::size(chunk)) {
            chunk[count] = 0;
            conout_write_utf16(chunk);
            count = 0;
        }
    }
}

efi_status conout_write_utf16(const char16_t* text) {
    return output_string(pointer_to<efi_text_output>(FIRMWARE_FIELD(stub_systab, con_out)), text);
}
