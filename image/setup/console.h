// The setup program's console: the BIOS's teletype, and a serial port if one was chosen.
#pragma once

#include "base/integers.h"

// 0 for none.
extern u32 setup_serial_port;

// Follows the options "earlyprintk" and "console".
void setup_select_console();
void early_uart_setup(int port, int baud);

// A line feed goes out as CR LF.
void setup_putchar(char c);
void setup_puts(const char* text);
