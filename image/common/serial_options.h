// The choice of a serial console by the options "earlyprintk" and "console".
#pragma once

struct serial_choice {
    int port;  // 0 for none.
    int baud;  // Never 0 when there is a port.

    bool operator==(const serial_choice&) const = default;
};

// How a program finds an option's value; see cmdline_get_value_at.
using value_lookup = int (*)(const char* option, char* buffer, int size);

// Reads the UART's rate back when "console" names a port and no rate.
serial_choice choose_serial_console(value_lookup lookup);
