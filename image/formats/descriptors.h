// x86-64 descriptor tables.
#pragma once

#include "base/integers.h"

// The selectors of the image's own descriptor tables.
inline constexpr u16 code32_selector = 0x08;
inline constexpr u16 code64_selector = 0x10;

// Flat, present, ring 0. Marked as accessed, so that loading one never writes to its table.
inline constexpr u64 code32_descriptor = 0x00cf9b000000ffff;
inline constexpr u64 code64_descriptor = 0x00af9b000000ffff;

struct [[gnu::packed]] desc_ptr {
    u16 size;  // The table's last valid offset.
    u64 address;
};
static_assert(offsetof(desc_ptr, address) == 2);
static_assert(sizeof(desc_ptr) == 10);

struct gate_struct {
    u16 offset_low;
    u16 segment;
    u16 bits;
    u16 offset_middle;
    u32 offset_high;
    u32 reserved;
};
static_assert(offsetof(gate_struct, offset_low) == 0);
static_assert(offsetof(gate_struct, segment) == 2);
static_assert(offsetof(gate_struct, bits) == 4);
static_assert(offsetof(gate_struct, offset_middle) == 6);
static_assert(offsetof(gate_struct, offset_high) == 8);
static_assert(sizeof(gate_struct) == 16);

// Present, ring 0, on the current stack.
inline constexpr u16 trap_gate_bits = 0x8f00;
inline constexpr u16 interrupt_gate_bits = 0x8e00;

constexpr gate_struct make_gate(u64 handler, u16 segment, u16 bits) {
    return {.offset_low = static_cast<u16>(handler),
            .segment = segment,
            .bits = bits,
            .offset_middle = static_cast<u16>(handler >> 16),
            .offset_high = static_cast<u32>(handler >> 32)};
}
