// These headers stand in for the kernel core's. They hold only what the modules use, so a module
// must be rebuilt against another core's own headers to load there.
#pragma once

#include <cstddef>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s16 = std::int16_t;
using std::size_t;

namespace errors {
inline constexpr int no_memory = -12;
inline constexpr int busy = -16;
inline constexpr int exists = -17;
inline constexpr int no_device = -19;
inline constexpr int invalid = -22;
inline constexpr int not_supported = -95;
inline constexpr int address_not_available = -99;
}  // namespace errors
