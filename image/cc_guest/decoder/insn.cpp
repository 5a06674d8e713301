// The decoder's stages from the opcode on.
#include "cc_guest/decoder/insn.h"

#include <algorithm>
#include <bit>

#include "base/errors.h"
#include "cc_guest/decoder/encoding.h"

namespace {

constexpr u8 two_byte_escape = 0x0f;

// Register numbers that stand for something else in a memory operand.
constexpr u8 sib_follows = 4;
constexpr u8 no_base = 5;
constexpr u8 no_base_16bit = 6;

modrm_byte modrm_of(const insn& in) {
    return std::bit_cast<modrm_byte>(in.modrm.bytes[0]);
}

bool has_memory_operand(const insn& in) {
    return in.modrm.nbytes != 0 && modrm_of(in).mod != modrm_byte::register_operand;
}

int last_prefix_id(const insn& in) {
    if (has_vector_prefix(in))
        return vector_pp(in);
    return inat_get_last_prefix_id(in.prefixes.bytes[last_prefix_slot]);
}

int reject(insn& in) {
    in.attr = 0;
    return error_invalid;
}

// Takes a little-endian number of 1, 2 or 4 bytes.
bool take_signed(insn& in, insn_field& field, int size) {
    if (!take_bytes(in, field, size))
        return false;
    const int unused_bits = 32 - 8 * size;
    field.value = field.value << unused_bits >> unused_bits;
    return true;
}

u8 vector_map(const insn& in) {
    switch (in.vex_prefix.nbytes) {
    case vex2_size:
        return map_number::two_byte;
    case evex_size:
        return bit_field(in.vex_prefix.bytes[1], 2, 0);
    default:
        return bit_field(in.vex_prefix.bytes[1], 4, 0);
    }
}

bool has_xop_prefix(const insn& in) {
    return prefix_class_of(inat_get_opcode_attribute(in.xop_prefix.bytes[0])) == prefix_class::xop;
}

int look_up_xop_opcode(insn& in, u8 opcode) {
    in.attr = inat_get_xop_attribute(opcode, vector_map(in));
    return in.attr & attr::vex_valid ? 0 : reject(in);
}

int look_up_vex_opcode(insn& in, u8 opcode) {
    in.attr = inat_get_avx_attribute(opcode, vector_map(in), vector_pp(in));
    if (in.attr & attr::evex_scalable && !vector_w(in) && vector_pp(in) == prefix_id::p66)
        in.opnd_bytes = 2;
    if (in.attr & attr::evex_only && in.vex_prefix.nbytes != evex_size)
        return reject(in);
    // A group's members are judged once the ModRM byte is known.
    return in.attr & attr::vex_valid || group_of(in.attr) ? 0 : reject(in);
}

int look_up_rex2_opcode(insn& in, u8 opcode) {
    constexpr u8 rex2_two_byte_map = bit(7);
    in.attr = in.rex_prefix.bytes[1] & rex2_two_byte_map
                  ? inat_get_escape_attribute(opcode, last_prefix_id(in),
                                              inat_get_opcode_attribute(two_byte_escape))
                  : inat_get_opcode_attribute(opcode);
    return 0;
}

int look_up_legacy_opcode(insn& in, u8 opcode) {
    in.attr = inat_get_opcode_attribute(opcode);
    if (in.x86_64 && in.attr & attr::invalid_in_64)
        in.attr = attr::invalid_in_64;

    while (escape_of(in.attr)) {
        if (!bytes_remain(in, 1))
            return error_no_data;
        const u8 next = in.opcode.bytes[in.opcode.nbytes++] = *in.next_byte++;
        in.attr = inat_get_escape_attribute(next, last_prefix_id(in), in.attr);
    }
    return in.attr & (attr::vex_only | attr::evex_only) ? reject(in) : 0;
}

int decode_opcode(insn& in) {
    if (!take_bytes(in, in.opcode, 1))
        return error_no_data;
    const u8 opcode = in.opcode.bytes[0];
    if (has_xop_prefix(in))
        return look_up_xop_opcode(in, opcode);
    if (has_vector_prefix(in))
        return look_up_vex_opcode(in, opcode);
    if (in.rex_prefix.nbytes == rex2_size)
        return look_up_rex2_opcode(in, opcode);
    return look_up_legacy_opcode(in, opcode);
}

int look_up_group_member(insn& in) {
    in.attr = inat_get_group_attribute(in.modrm.bytes[0], last_prefix_id(in), in.attr);
    return has_vector_prefix(in) && !(in.attr & attr::vex_valid) ? reject(in) : 0;
}

int decode_modrm(insn& in) {
    if (in.attr & attr::modrm) {
        if (!take_bytes(in, in.modrm, 1))
            return error_no_data;
        if (const int error = group_of(in.attr) ? look_up_group_member(in) : 0)
            return error;
    }
    if (in.x86_64 && in.attr & attr::forced_64)
        in.opnd_bytes = 8;
    return 0;
}

int decode_sib(insn& in) {
    const bool present =
        has_memory_operand(in) && in.addr_bytes != 2 && modrm_of(in).rm == sib_follows;
    return !present || take_bytes(in, in.sib, 1) ? 0 : error_no_data;
}

int displacement_size(const insn& in) {
    if (!has_memory_operand(in))
        return 0;
    const modrm_byte modrm = modrm_of(in);
    if (modrm.mod == modrm_byte::byte_displacement)
        return 1;
    const bool full = modrm.mod == modrm_byte::full_displacement;
    if (in.addr_bytes == 2)
        return full || modrm.rm == no_base_16bit ? 2 : 0;
    const u8 base = in.sib.nbytes ? bit_field(in.sib.bytes[0], 2, 0) : modrm.rm;
    return full || base == no_base ? 4 : 0;
}

int decode_displacement(insn& in) {
    const int size = displacement_size(in);
    return size == 0 || take_signed(in, in.displacement, size) ? 0 : error_no_data;
}

// Eight bytes are kept as two halves.
bool take_immediate(insn& in, int size) {
    if (size == 8)
        return take_signed(in, in.immediate1, 4) && take_signed(in, in.immediate2, 4);
    return take_signed(in, in.immediate, size);
}

// An operand or address size can be anything in a record that was filled by hand.
bool is_word_size(int size) {
    return size == 2 || size == 4 || size == 8;
}

bool take_sized_immediate(insn& in, int size) {
    in.immediate2.got = is_word_size(size) && take_immediate(in, size);
    return in.immediate2.got;
}

bool take_far_pointer(insn& in) {
    constexpr int selector_size = 2;
    in.immediate2.got = (in.opnd_bytes == 2 || in.opnd_bytes == 4) &&
                        take_immediate(in, in.opnd_bytes) &&
                        take_bytes(in, in.immediate2, selector_size);
    return in.immediate2.got;
}

bool take_first_immediate(insn& in) {
    switch (immediate_of(in.attr)) {
    case immediate_class::none:
        break;
    case immediate_class::byte:
        return take_immediate(in, 1);
    case immediate_class::word:
        return take_immediate(in, 2);
    case immediate_class::dword:
        return take_immediate(in, 4);
    case immediate_class::qword:
        return take_immediate(in, 8);
    case immediate_class::far_pointer:
        return take_far_pointer(in);
    case immediate_class::vword32:
        return is_word_size(in.opnd_bytes) && take_immediate(in, std::min<int>(in.opnd_bytes, 4));
    case immediate_class::vword:
        return take_sized_immediate(in, in.opnd_bytes);
    }
    return true;
}

int decode_immediate(insn& in) {
    if (in.attr & attr::memory_offset)
        return take_sized_immediate(in, in.addr_bytes) ? 0 : error_no_data;
    if (!take_first_immediate(in))
        return error_no_data;
    if (in.attr & attr::second_immediate && !take_signed(in, in.immediate2, 1))
        return error_no_data;
    return 0;
}

using stage = int(insn&);

int run_once(insn& in, insn_field& part, stage& earlier, stage& decode) {
    if (part.got)
        return 0;
    if (const int error = earlier(in))
        return error;
    if (const int error = decode(in))
        return error;
    part.got = true;
    return 0;
}

}  // namespace

void insn_init(insn& in, const void* first_byte, int count, bool x86_64) {
    in = {};
    in.kaddr = in.next_byte = static_cast<const u8*>(first_byte);
    in.end_kaddr = in.kaddr + std::min(count, max_insn_length);
    in.x86_64 = x86_64;
    in.opnd_bytes = 4;
    in.addr_bytes = x86_64 ? 8 : 4;
}

int insn_get_opcode(insn& in) {
    return run_once(in, in.opcode, insn_get_prefixes, decode_opcode);
}

int insn_get_modrm(insn& in) {
    return run_once(in, in.modrm, insn_get_opcode, decode_modrm);
}

int insn_get_sib(insn& in) {
    return run_once(in, in.sib, insn_get_modrm, decode_sib);
}

int insn_get_displacement(insn& in) {
    return run_once(in, in.displacement, insn_get_sib, decode_displacement);
}

int insn_get_immediate(insn& in) {
    return run_once(in, in.immediate, insn_get_displacement, decode_immediate);
}

int insn_get_length(insn& in) {
    if (in.length != 0)
        return 0;
    if (const int error = insn_get_immediate(in))
        return error;
    in.length = in.next_byte - in.kaddr;
    return 0;
}

int insn_decode(insn& in, const void* first_byte, int count, insn_mode mode) {
    insn_init(in, first_byte, count, mode != INSN_MODE_32);
    if (const int error = insn_get_length(in))
        return error;
    return insn_is_complete(in) ? 0 : error_invalid;
}

bool insn_rip_relative(insn& in) {
    if (!in.x86_64 || insn_get_modrm(in) != 0 || in.modrm.nbytes == 0)
        return false;
    return modrm_of(in).mod == modrm_byte::no_displacement && modrm_of(in).rm == no_base;
}
