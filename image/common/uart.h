// A 16550 serial port, polled.
#pragma once

#include "base/integers.h"

// 8 data bits, no parity, one stop bit, no interrupts. `baud` is not 0.
void uart_configure(u16 port, int baud);

// The rate that the port is set to, or 0 when it has none.
int uart_current_baud(u16 port);

// Gives a port that never gets ready a bounded time, then writes anyway.
void uart_send(u16 port, u8 byte);
