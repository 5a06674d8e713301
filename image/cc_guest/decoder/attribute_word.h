// What the decoder needs to know of one opcode byte, packed into a word.
#pragma once

#include "base/bits.h"

using insn_attr_t = u32;

enum class prefix_class : u8 {
    none,
    operand_size,
    repe,
    repne,
    lock,
    cs,
    ds,
    es,
    fs,
    gs,
    ss,
    address_size,
    rex,
    vex2,
    vex3,
    evex,
    rex2,
    xop,
};

constexpr bool is_legacy(prefix_class kind) {
    return kind != prefix_class::none && kind <= prefix_class::address_size;
}

// The prefixes that can select an instruction, numbered as the pp field of VEX numbers them.
namespace prefix_id {
enum : u8 { none, p66, pf3, pf2, count };
}

// Opcode maps as the vector prefixes number them. The first three numbers are also the escape ids.
namespace map_number {
enum : u8 { two_byte = 1, three_byte_38, three_byte_3a, first_xop = 8, count = 32 };
}

enum class immediate_class : u8 {
    none,
    byte,
    word,
    dword,
    qword,
    far_pointer,
    vword32,  // The operand size, but at most 4 bytes.
    vword,    // The operand size.
};

namespace attr {

struct field {
    unsigned high, low;

    constexpr u32 of(insn_attr_t word) const { return bit_field(word, high, low); }
    constexpr insn_attr_t mask() const { return bit(high + 1) - bit(low); }
    consteval insn_attr_t operator()(auto value) const { return static_cast<u32>(value) << low; }
};

inline constexpr field prefix{4, 0};
inline constexpr field escape{6, 5};  // A further opcode byte follows, from the map of this number.
inline constexpr field group{11, 7};  // The ModRM reg field selects the operation.
inline constexpr field immediate{14, 12};

inline constexpr insn_attr_t modrm = bit(15);
inline constexpr insn_attr_t forced_64 = bit(16);  // The operand size, in 64-bit mode.
inline constexpr insn_attr_t second_immediate = bit(17);
inline constexpr insn_attr_t memory_offset = bit(18);
inline constexpr insn_attr_t variant = bit(19);  // A last prefix of 66, F3 or F2 has its own entry.
inline constexpr insn_attr_t vex_valid = bit(20);  // Also with EVEX or XOP.
inline constexpr insn_attr_t vex_only = bit(21);   // Or EVEX.
inline constexpr insn_attr_t evex_only = bit(22);
inline constexpr insn_attr_t no_rex2 = bit(23);
inline constexpr insn_attr_t evex_scalable = bit(25);  // 66 without W: a 2-byte operand.
inline constexpr insn_attr_t invalid_in_64 = bit(26);

}  // namespace attr

constexpr prefix_class prefix_class_of(insn_attr_t word) {
    return static_cast<prefix_class>(attr::prefix.of(word));
}

constexpr u32 escape_of(insn_attr_t word) {
    return attr::escape.of(word);
}

constexpr u32 group_of(insn_attr_t word) {
    return attr::group.of(word);
}

constexpr immediate_class immediate_of(insn_attr_t word) {
    return static_cast<immediate_class>(attr::immediate.of(word));
}
