// Machine code as the manuals write it: "0f a2".
#pragma once

#include <iomanip>
#include <sstream>

#include "support/files.h"

inline byte_vector from_hex(const std::string& text) {
    byte_vector bytes;
    std::istringstream stream(text);
    // Reading into an unsigned takes "0f" as a number, where a u8 would take a single character.
    // The loop ends at the first text that is not hex.
    for (unsigned byte = 0; stream >> std::hex >> byte;)
        bytes.push_back(byte);
    return bytes;
}

inline std::string to_hex(std::span<const u8> bytes) {
    std::ostringstream stream;
    // The width lasts for one number only and is set anew each time. The plus makes the byte print
    // as a number.
    for (const u8 byte : bytes)
        stream << (stream.tellp() ? " " : "") << std::hex << std::setfill('0') << std::setw(2)
               << +byte;
    return stream.str();
}
