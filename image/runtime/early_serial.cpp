#include "runtime/early_serial.h"

#include "common/serial_options.h"
#include "common/uart.h"
#include "runtime/cmdline.h"
#include "runtime/console.h"

void setup_early_console() {
    if (const auto [port, baud] = choose_serial_console(cmdline_get_value); port != 0)
        serial_port_setup(port, baud);
}

void serial_port_setup(int port, int baud) {
    uart_configure(static_cast<u16>(port), baud);
    console_serial_port = port;
}
