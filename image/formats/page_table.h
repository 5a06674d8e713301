// x86-64 page tables.
#pragma once

#include <array>

#include "base/bits.h"

inline constexpr size_t entries_per_table = 512;

struct alignas(page_size) page_table : std::array<u64, entries_per_table> {};
static_assert(sizeof(page_table) == page_size);

// The lowest address bit that each level translates.
inline constexpr u32 pte_shift = 12;
inline constexpr u32 pmd_shift = 21;
inline constexpr u32 pud_shift = 30;
inline constexpr u32 p4d_shift = 39;
inline constexpr u32 five_level_top_shift = 48;

constexpr size_t table_index(u64 address, u32 shift) {
    return (address >> shift) % entries_per_table;
}

namespace page_bit {
inline constexpr u64 present = bit(0);
inline constexpr u64 writable = bit(1);
inline constexpr u64 user = bit(2);
inline constexpr u64 accessed = bit(5);
inline constexpr u64 dirty = bit(6);
inline constexpr u64 large = bit(7);
inline constexpr u64 global = bit(8);
// Ignored by the processor; marks the entries of the two upper levels.
inline constexpr u64 upper_level = bit(58);
}  // namespace page_bit

inline constexpr u64 widest_physical_mask = bit(52) - 1;

namespace page_fault_code {
inline constexpr u64 protection = bit(0);
inline constexpr u64 user = bit(2);
inline constexpr u64 reserved_bit = bit(3);
}  // namespace page_fault_code
