/*
 * Writes each character through the BIOS teletype and, once a port is stored, to the UART as well.
 * Selecting a console stores that port; before then, or when none is chosen, text goes to the BIOS
 * alone.
 */
#include "setup/console.h"

#include "common/serial_options.h"
#include "common/uart.h"
#include "setup/bios.h"
#include "setup/cmdline.h"

u32 setup_serial_port;

namespace {

constexpr bios_function teletype{bios_video, 0x0e00};
constexpr u16 grey_on_first_page = 0x0007;

void emit(char c) {
    ask_bios(teletype.with(c), {.bx = grey_on_first_page, .cx = 1});
    if (setup_serial_port != 0)
        uart_send(static_cast<u16>(setup_serial_port), c);
}

}  // namespace

void setup_select_console() {
    if (const auto [port, baud] = choose_serial_console(setup_cmdline_value); port != 0)
        early_uart_setup(port, baud);
}

void early_uart_setup(int port, int baud) {
    uart_configure(static_cast<u16>(port), baud);
    // Stored last, because emit starts to use the UART as soon as this is nonzero.
    setup_serial_port = port;
}

void setup_putchar(char c) {
    if (c == '\n')
        emit('\r');
    emit(c);
}

void setup_puts(const char* text) {
    while (*text != '\0')
        setup_putchar(*text++);
}
