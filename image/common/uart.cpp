/*
 * Drives a serial port by polling, with each register access going through port_access_table,
 * which must therefore be filled before the first call. The rate is set and read through a divisor
 * that shares its two addresses with the transmit and interrupt registers. Both functions that
 * open the divisor latch close or restore it before they return, because a byte sent meanwhile
 * would land in the divisor.
 */
#include "common/uart.h"

#include "base/bits.h"
#include "common/port_access.h"
#include "machine/processor.h"

namespace {

enum uart_register : u16 {
    reg_transmit = 0,
    reg_interrupt_enable = 1,
    reg_fifo_control = 2,
    reg_line_control = 3,
    reg_modem_control = 4,
    reg_line_status = 5,
    // In place of the first two while divisor_latch_access is set.
    reg_divisor_low = 0,
    reg_divisor_high = 1,
};

constexpr u8 eight_data_bits = 0x03;
constexpr u8 divisor_latch_access = bit(7);
constexpr u8 data_terminal_ready = bit(0);
constexpr u8 request_to_send = bit(1);
constexpr u8 transmitter_empty = bit(5);

constexpr int undivided_baud = 115200;
constexpr int transmit_polls = 0xffff;

struct uart {
    u16 port;

    u8 read(uart_register reg) const { return port_access_table.read_byte(port + reg); }
    void write(uart_register reg, u8 value) const {
        port_access_table.write_byte(value, port + reg);
    }

    // Returns the line control as it was.
    u8 open_divisor_latch() const {
        // Read before the change, so that the caller can put the data format back.
        const u8 line_control = read(reg_line_control);
        write(reg_line_control, line_control | divisor_latch_access);
        return line_control;
    }
};

}  // namespace

void uart_configure(u16 port, int baud) {
    const uart chip{port};
    chip.write(reg_line_control, eight_data_bits);
    chip.write(reg_interrupt_enable, 0);
    chip.write(reg_fifo_control, 0);
    chip.write(reg_modem_control, data_terminal_ready | request_to_send);

    // 9600 baud gives 115200 / 9600 = 12, written as low byte 12 and high byte 0. `baud` is the
    // denominator, hence the rule that it is not 0.
    const int divisor = undivided_baud / baud;
    const u8 line_control = chip.open_divisor_latch();
    chip.write(reg_divisor_low, low_byte(divisor));
    chip.write(reg_divisor_high, high_byte(divisor));
    // Brings the transmit and interrupt registers back to the first two addresses.
    chip.write(reg_line_control, line_control & ~divisor_latch_access);
}

int uart_current_baud(u16 port) {
    const uart chip{port};
    const u8 line_control = chip.open_divisor_latch();
    const u8 low = chip.read(reg_divisor_low);
    const u8 high = chip.read(reg_divisor_high);
    chip.write(reg_line_control, line_control);

    const int divisor = high << 8 | low;
    // A divisor of 12 gives 9600 again. The test for 0 keeps the division from trapping.
    return divisor == 0 ? 0 : undivided_baud / divisor;
}

void uart_send(u16 port, u8 byte) {
    const uart chip{port};
    // The count starts at 1, so the status is read at most 0xffff times, with a pause between
    // reads.
    for (int polls = 1; !(chip.read(reg_line_status) & transmitter_empty); ++polls) {
        if (polls == transmit_polls)
            break;
        machine::pause();
    }
    chip.write(reg_transmit, byte);
}
