#pragma once

#include "common/port_access.h"

// Takes one cycle of the slow bus, by a write that no device minds.
inline void port_delay() {
    constexpr u16 post_code_port = 0x80;
    port_access_table.write_byte(0, post_code_port);
}
