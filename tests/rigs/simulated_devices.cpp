/*
 * Emulates a serial port through one pair of port handlers that share the object's divisor, line
 * control and sent bytes.
 */
#include "rigs/simulated_devices.h"

namespace sim {

namespace {

enum uart_register { data = 0, divisor_high = 1, line_control_register = 3, line_status = 5 };
constexpr u8 divisor_latch_open = 0x80;
constexpr u8 transmitter_idle = 0x60;

}  // namespace

uart::uart(u16 base) {
    const auto read = [this, base](u16 port) -> u8 {
        const int reg = port - base;
        // While bit 7 of the line control is set, the first two ports reach the divisor instead of
        // the data: with a divisor of 0x000c, writing 0x01 to base + 1 makes it 0x010c and sends
        // nothing.
        if ((line_control & divisor_latch_open) && reg <= divisor_high)
            return reg == data ? low_byte(divisor) : high_byte(divisor);
        if (reg == line_control_register)
            return line_control;
        return reg == line_status ? transmitter_idle : 0;
    };
    const auto write = [this, base](u16 port, u8 value) {
        const int reg = port - base;
        if ((line_control & divisor_latch_open) && reg <= divisor_high)
            divisor = reg == data ? (divisor & 0xff00) | value : value << 8 | low_byte(divisor);
        else if (reg == line_control_register)
            line_control = value;
        else if (reg == data)
            sent += static_cast<char>(value);
    };
    attach(base, 8, {read, write});
}

std::string uart::text() const {
    std::string text = sent;
    // After the CR goes, `at` stands on its LF, so a doubled CR loses only the second one.
    for (size_t at = 0; (at = text.find("\r\n", at)) != text.npos;)
        text.erase(at, 1);
    return text;
}

}  // namespace sim
