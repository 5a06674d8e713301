// The plain IN and OUT instructions.
#pragma once

#include "base/integers.h"

namespace machine {

u8 port_read_byte(u16 port);
void port_write_byte(u8 value, u16 port);
void port_write_word(u16 value, u16 port);

}  // namespace machine
