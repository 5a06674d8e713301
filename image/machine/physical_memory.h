// Memory that a plain pointer cannot be trusted to reach: the first page, and in real mode
// everything outside the program's own segment.
#pragma once

#include "base/integers.h"

// Words of the BIOS data area.
namespace bios_data {
inline constexpr uintptr_t ebda_segment = 0x40e;
inline constexpr uintptr_t base_memory_kib = 0x413;
inline constexpr uintptr_t text_columns = 0x44a;
inline constexpr uintptr_t last_text_row = 0x484;  // A byte.
inline constexpr uintptr_t font_height = 0x485;
}  // namespace bios_data

// The bytes from one real-mode segment to the next.
inline constexpr u32 paragraph_size = 16;

namespace machine {

u8 read_physical_byte(uintptr_t address);

inline u16 read_physical_word(uintptr_t address) {
    return static_cast<u16>(read_physical_byte(address) | read_physical_byte(address + 1) << 8);
}

}  // namespace machine
