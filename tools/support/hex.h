/*
 * Formats a number as unpadded lowercase hexadecimal: 4096 gives "0x1000".
 */
#pragma once

#include <sstream>

#include "base/integers.h"

inline std::string hex(u64 value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}
