// Splits one x86 instruction into its parts and finds its length. It does not interpret them.
// insn_tables_init must have run.
#pragma once

#include "cc_guest/decoder/attributes.h"

inline constexpr int max_insn_length = 15;

using insn_value_t = s32;

struct insn_field {
    union {
        insn_value_t value;
        u8 bytes[4];
    };
    bool got;   // The stage that fills it has run.
    u8 nbytes;  // What it occupies of the instruction; 0 when absent.
};

struct insn {
    // Up to four distinct bytes. Byte 3 holds the one that came last; nbytes counts repeats too.
    insn_field prefixes;
    insn_field rex_prefix;  // REX or REX2.
    union {                 // In every form, byte 2 holds W, vvvv and pp.
        insn_field vex_prefix;
        insn_field xop_prefix;
    };
    insn_field opcode;  // With its escape bytes.
    insn_field modrm;
    insn_field sib;
    insn_field displacement;
    union {
        insn_field immediate;
        insn_field moffset1;
        insn_field immediate1;
    };
    union {  // A second immediate, the high half of the first, or a far pointer's selector.
        insn_field moffset2;
        insn_field immediate2;
    };
    int emulate_prefix_size;
    insn_attr_t attr;
    u8 opnd_bytes;
    u8 addr_bytes;
    u8 length;
    bool x86_64;
    const u8* kaddr;
    const u8* end_kaddr;
    const u8* next_byte;
};

enum insn_mode { INSN_MODE_32, INSN_MODE_64, INSN_MODE_KERN /* The image's own: 64-bit. */ };

void insn_init(insn& in, const void* first_byte, int count, bool x86_64);

// The stages, in order. Each runs those before it and does its own work once. They return 0,
// error_no_data when the bytes run out, or error_invalid for an encoding that the tables reject.
int insn_get_prefixes(insn& in);
int insn_get_opcode(insn& in);
int insn_get_modrm(insn& in);
int insn_get_sib(insn& in);
int insn_get_displacement(insn& in);
int insn_get_immediate(insn& in);
int insn_get_length(insn& in);

inline bool insn_is_complete(const insn& in) {
    return in.opcode.got && in.modrm.got && in.sib.got && in.displacement.got && in.immediate.got;
}

// insn_init and every stage.
int insn_decode(insn& in, const void* first_byte, int count, insn_mode mode);

bool insn_rip_relative(insn& in);
bool insn_has_rep_prefix(insn& in);
