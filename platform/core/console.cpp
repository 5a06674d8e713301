/*
 * Formats text into a buffer on the stack and sends it to the serial port byte by byte. The first
 * print opens the port, recognised by the empty access table.
 */
#include "core/console.h"

#include "base/format.h"
#include "common/port_access.h"
#include "common/uart.h"
#include "formats/boot_protocol.h"

namespace {

constexpr u16 serial_port = 0x3f8;

void open_port() {
    port_access_table = plain_port_operations();
    uart_configure(serial_port, 115200);
}

}  // namespace

void print_arguments(const char* format, va_list arguments) {
    if (!port_access_table.write_byte)
        open_port();

    char text[2 * cmdline_capacity];
    format_to_buffer(text, sizeof text, format, arguments);
    for (const char* c = text; *c != '\0'; ++c) {
        // Serial terminals need a carriage return to go back to the first column.
        if (*c == '\n')
            uart_send(serial_port, '\r');
        uart_send(serial_port, *c);
    }
}

void print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    print_arguments(format, arguments);
    va_end(arguments);
}
