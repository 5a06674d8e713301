// What the decoder's stages share: the fields of the encoding's bytes, and checked reading.
#pragma once

#include "base/bits.h"
#include "cc_guest/decoder/insn.h"

struct modrm_byte {
    enum mode : u8 { no_displacement, byte_displacement, full_displacement, register_operand };

    u8 rm : 3;
    u8 reg : 3;
    mode mod : 2;
};
static_assert(sizeof(modrm_byte) == 1);

inline constexpr int last_prefix_slot = 3;

inline constexpr int rex_size = 1;
inline constexpr int rex2_size = 2;
inline constexpr int vex2_size = 2;
inline constexpr int vex3_size = 3;
inline constexpr int xop_size = 3;
inline constexpr int evex_size = 4;

// "Vector prefix" stands for VEX, EVEX and XOP alike.
inline bool has_vector_prefix(const insn& in) {
    return in.vex_prefix.nbytes != 0;
}

inline bool vector_w(const insn& in) {
    return bit_field(in.vex_prefix.bytes[2], 7, 7);
}

inline u8 vector_pp(const insn& in) {
    return bit_field(in.vex_prefix.bytes[2], 1, 0);
}

inline bool bytes_remain(const insn& in, int count) {
    return in.end_kaddr - in.next_byte >= count;
}

// Fills a field with the next `count` bytes. False, with nothing consumed, if there are fewer.
inline bool take_bytes(insn& in, insn_field& field, int count) {
    if (!bytes_remain(in, count))
        return false;
    for (field.nbytes = 0; field.nbytes < count; field.nbytes++)
        field.bytes[field.nbytes] = *in.next_byte++;
    return true;
}
