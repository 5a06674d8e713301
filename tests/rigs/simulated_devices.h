// Devices for the simulated machine. Each attaches itself, and must outlive its use.
#pragma once

#include <string>

#include "rigs/simulated_machine.h"

namespace sim {

// A 16550 that is always ready to send.
struct uart {
    explicit uart(u16 base = 0x3f8);
    uart(const uart&) = delete;

    // What was sent, with each CR LF as a line feed.
    std::string text() const;

    std::string sent;
    u16 divisor = 0;
    u8 line_control = 0;
};

}  // namespace sim
