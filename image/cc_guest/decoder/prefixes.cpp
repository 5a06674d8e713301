// The decoder's first stage: everything that can precede the opcode.
#include <algorithm>
#include <bit>
#include <span>

#include "base/errors.h"
#include "cc_guest/decoder/encoding.h"

namespace {

// UD2 and three letters, which ask a hypervisor to emulate the instruction that follows.
constexpr int emulation_prefix_size = 5;
constexpr u8 emulation_prefixes[][emulation_prefix_size] = {
    {0x0f, 0x0b, 'x', 'e', 'n'},
    {0x0f, 0x0b, 'k', 'v', 'm'},
};

prefix_class class_of_byte(u8 byte) {
    return prefix_class_of(inat_get_opcode_attribute(byte));
}

void skip_emulation_prefix(insn& in) {
    if (!bytes_remain(in, emulation_prefix_size))
        return;
    for (const auto& prefix : emulation_prefixes) {
        if (std::ranges::equal(prefix, std::span(in.next_byte, emulation_prefix_size))) {
            in.next_byte += emulation_prefix_size;
            in.emulate_prefix_size = emulation_prefix_size;
            return;
        }
    }
}

void apply_size_override(insn& in, prefix_class kind) {
    if (kind == prefix_class::operand_size)
        in.opnd_bytes = 2;
    if (kind == prefix_class::address_size)
        in.addr_bytes = in.x86_64 ? 4 : 2;
}

// False when the prefix is new and every slot is taken.
bool store_legacy_prefix(insn& in, u8 prefix) {
    for (u8& slot : in.prefixes.bytes) {
        if (slot == 0 || slot == prefix) {
            slot = prefix;
            return true;
        }
    }
    return false;
}

// The last prefix can select the instruction, so it has a fixed place. One that was there before
// moves to the slot that the last prefix had.
void note_last_prefix(insn& in, u8 last) {
    u8& last_slot = in.prefixes.bytes[last_prefix_slot];
    if (const u8 displaced = last_slot)
        std::ranges::replace(in.prefixes.bytes, last, displaced);
    last_slot = last;
}

// The take_ routines return false when the bytes run out. After this one, a byte remains.
bool take_legacy_prefixes(insn& in) {
    for (u8 last = 0; bytes_remain(in, 1); last = *in.next_byte++) {
        const prefix_class kind = class_of_byte(*in.next_byte);
        if (!is_legacy(kind) || !store_legacy_prefix(in, *in.next_byte)) {
            if (last)
                note_last_prefix(in, last);
            return true;
        }
        apply_size_override(in, kind);
        in.prefixes.nbytes++;
    }
    return false;
}

bool take_rex_prefix(insn& in) {
    constexpr u8 rex_w = bit(3);
    const prefix_class kind = class_of_byte(*in.next_byte);
    if (in.x86_64 && (kind == prefix_class::rex || kind == prefix_class::rex2)) {
        const int size = kind == prefix_class::rex ? rex_size : rex2_size;
        if (!take_bytes(in, in.rex_prefix, size))
            return false;
        if (in.rex_prefix.bytes[size - 1] & rex_w)
            in.opnd_bytes = 8;
    }
    in.rex_prefix.got = true;
    return kind != prefix_class::rex || bytes_remain(in, 1);
}

// 0 for any other class.
int vector_prefix_size(prefix_class kind) {
    switch (kind) {
    case prefix_class::vex2:
        return vex2_size;
    case prefix_class::vex3:
        return vex3_size;
    case prefix_class::xop:
        return xop_size;
    case prefix_class::evex:
        return evex_size;
    default:
        return 0;
    }
}

// The vector prefixes reuse the opcodes of POP and, outside 64-bit mode, of LDS, LES and BOUND.
// They differ by a second byte that would be no valid ModRM there.
bool is_older_instruction(const insn& in, prefix_class kind, modrm_byte second) {
    if (kind == prefix_class::xop && second.reg == 0)
        return true;
    return !in.x86_64 && second.mod != modrm_byte::register_operand;
}

bool take_vector_prefix(insn& in) {
    const prefix_class kind = class_of_byte(*in.next_byte);
    const int size = vector_prefix_size(kind);
    if (size == 0)
        return true;
    if (!bytes_remain(in, 2))
        return false;
    if (is_older_instruction(in, kind, std::bit_cast<modrm_byte>(in.next_byte[1])))
        return true;

    if (!take_bytes(in, in.vex_prefix, size))
        return false;
    // The short form has R where the others have W.
    if (kind == prefix_class::vex2)
        in.vex_prefix.bytes[2] = bit_field(in.vex_prefix.bytes[1], 6, 0);
    if (in.x86_64 && vector_w(in))
        in.opnd_bytes = 8;
    return true;
}

}  // namespace

int insn_get_prefixes(insn& in) {
    if (in.prefixes.got)
        return 0;
    skip_emulation_prefix(in);
    if (!take_legacy_prefixes(in) || !take_rex_prefix(in))
        return error_no_data;
    if (in.rex_prefix.nbytes == 0 && !take_vector_prefix(in))
        return error_no_data;
    in.vex_prefix.got = in.prefixes.got = true;
    return 0;
}

bool insn_has_rep_prefix(insn& in) {
    insn_get_prefixes(in);
    return std::ranges::any_of(in.prefixes.bytes, [](u8 prefix) {
        const prefix_class kind = class_of_byte(prefix);
        return kind == prefix_class::repe || kind == prefix_class::repne;
    });
}
