/*
 * Formats a last message into a static buffer and halts with it.
 */
#include "cc_guest/fatal.h"

#include "base/format.h"
#include "runtime/errors.h"

namespace {

char message[1 * KiB];

}  // namespace

void fatal_formatted(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const size_t length = format_to_buffer(message, sizeof message, format, arguments);
    va_end(arguments);

    // An empty text has no last character, and a length past the buffer would index outside it.
    if (length > 0 && length < sizeof message && message[length - 1] == '\n')
        message[length - 1] = '\0';
    halt_with_error(message);
}
