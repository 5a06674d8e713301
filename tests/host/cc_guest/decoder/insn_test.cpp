// The parts that the decoder finds. Lengths at large are in lengths_test.cpp.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "cc_guest/decoder/insn.h"
#include "hex_bytes.h"

namespace {

// Decodes on construction and keeps the bytes, because the decoder's next_byte points into the
// buffer it was given. A copy would still point into the original's bytes.
struct decoded : insn {
    explicit decoded(const std::string& hex, insn_mode mode = INSN_MODE_64) : code(from_hex(hex)) {
        insn_tables_init();
        result = insn_decode(*this, code.data(), code.size(), mode);
    }

    byte_vector code;
    int result;
};

// The parts that are present, each with its value.
std::string parts_of(const insn& in) {
    std::ostringstream text;
    // The two sizes are printed in bits and in decimal, before the stream is switched to hex for
    // the fields.
    text << "o" << in.opnd_bytes * 8 << " a" << in.addr_bytes * 8 << std::hex;
    const std::pair<const char*, insn_field> fields[] = {
        {"rex", in.rex_prefix}, {"vex", in.vex_prefix},  {"op", in.opcode},
        {"modrm", in.modrm},    {"sib", in.sib},         {"disp", in.displacement},
        {"imm", in.immediate},  {"imm2", in.immediate2},
    };
    for (const auto& [name, field] : fields)
        if (field.nbytes)
            text << ' ' << name << '=' << field.value;
    return text.str();
}

// Two tests share this table: one decodes each row in full, the other cuts it short at every
// length.
constexpr struct {
    // Exactly one whole instruction. A byte too many would break the length check, and the test
    // that cuts rows short expects each missing byte to be missed.
    const char* code;
    // The first byte of a part is its lowest, so 0f a2 reads a20f. Short immediates and
    // displacements are sign-extended to 32 bits: 80 becomes ffffff80. An immediate of eight bytes
    // is split, with the low half in imm and the high half in imm2.
    const char* parts;
    // The mode changes what the same bytes mean: 48 is a REX prefix in 64-bit mode and an opcode
    // in 32-bit mode. There, c4 starts a VEX prefix only if the top two bits of the next byte are
    // set, so c4 e2 is VEX while c4 62 is an opcode with its ModRM.
    insn_mode mode = INSN_MODE_64;
} instructions[] = {
    {"0f a2", "o32 a64 op=a20f", INSN_MODE_KERN},
    {"0f 01 f9", "o32 a64 op=10f modrm=f9"},
    {"66 e5 80", "o16 a64 op=e5 imm=ffffff80"},
    {"66 66 67 67 6d", "o16 a32 op=6d"},
    {"66 48 05 01 02 03 04", "o64 a64 rex=48 op=5 imm=4030201"},
    {"48 b8 01 02 03 04 05 06 07 88", "o64 a64 rex=48 op=b8 imm=4030201 imm2=88070605"},
    {"a1 01 02 03 04 05 06 07 08", "o32 a64 op=a1 imm=4030201 imm2=8070605"},
    {"66 c7 44 24 f8 00 80", "o16 a64 op=c7 modrm=44 sib=24 disp=fffffff8 imm=ffff8000"},
    {"c8 10 00 ff", "o32 a64 op=c8 imm=10 imm2=ffffffff"},
    {"66 0f 3a 0f c1 08", "o16 a64 op=f3a0f modrm=c1 imm=8"},
    {"50", "o64 a64 op=50"},
    {"ff d0", "o64 a64 op=ff modrm=d0"},
    {"ff c0", "o32 a64 op=ff modrm=c0"},
    {"8f c0", "o64 a64 op=8f modrm=c0"},
    {"82", "o32 a64 op=82"},  // Invalid in this mode, so nothing follows.

    {"d5 18 b8 01 02 03 04 05 06 07 08", "o64 a64 rex=18d5 op=b8 imm=4030201 imm2=8070605"},
    {"f3 d5 90 b8 c1", "o32 a64 rex=90d5 op=b8 modrm=c1"},  // POPCNT: REX2 names the 0F map.
    {"48 c5 c0", "o64 a64 rex=48 op=c5 modrm=c0"},          // No VEX after REX.
    {"c5 f8 77", "o32 a64 vex=78f8c5 op=77"},
    {"c4 62 f8 f2 c1", "o64 a64 vex=f862c4 op=f2 modrm=c1"},
    {"c4 e7 7b f8 c0 01 02 03 04", "o32 a64 vex=7be7c4 op=f8 modrm=c0 imm=4030201"},
    {"8f ea f8 12 c0 01 02 03 04", "o64 a64 vex=f8ea8f op=12 modrm=c0 imm=4030201"},
    {"62 f1 7c 89 10 c1", "o32 a64 vex=897cf162 op=10 modrm=c1"},
    {"62 fc 7c 08 81 c0 01 02 03 04", "o32 a64 vex=87cfc62 op=81 modrm=c0 imm=4030201"},
    {"62 f4 7d 08 f7 c0 01 02", "o16 a64 vex=87df462 op=f7 modrm=c0 imm=201"},
    {"62 f4 fd 08 69 c0 01 02 03 04", "o64 a64 vex=8fdf462 op=69 modrm=c0 imm=4030201"},

    {"50", "o32 a32 op=50", INSN_MODE_32},
    {"48", "o32 a32 op=48", INSN_MODE_32},
    {"c4 62 f8", "o32 a32 op=c4 modrm=62 disp=fffffff8", INSN_MODE_32},
    {"c4 e2 f8 f2 c1", "o32 a32 vex=f8e2c4 op=f2 modrm=c1", INSN_MODE_32},
    {"67 8b 06 00 80", "o32 a16 op=8b modrm=6 disp=ffff8000", INSN_MODE_32},
    {"67 a1 00 80", "o32 a16 op=a1 imm=ffff8000", INSN_MODE_32},
    {"66 ea 00 80 00 f0", "o16 a32 op=ea imm=ffff8000 imm2=f000", INSN_MODE_32},
};

TEST(Decoder, SplitsAnInstructionIntoItsParts) {
    for (const auto& [code, parts, mode] : instructions) {
        const decoded in(code, mode);
        EXPECT_EQ(in.result, 0) << code;
        EXPECT_EQ(in.length, in.code.size()) << code;
        EXPECT_EQ(parts_of(in), parts) << code;
    }
}

TEST(Decoder, NeverReadsPastTheEnd) {
    // A plain insn is used below, so the tables are not set up by `decoded` as in the other tests.
    insn_tables_init();
    for (const auto& [hex, parts, mode] : instructions) {
        const byte_vector code = from_hex(hex);
        for (size_t size = 0; size < code.size(); size++) {
            // The copy holds exactly the bytes that may be read, so that a sanitizer can see a
            // read beyond them. Size 0 is tried as well.
            const byte_vector cut(code.begin(), code.begin() + size);
            insn in;
            EXPECT_EQ(insn_decode(in, cut.data(), size, mode), error_no_data)
                << hex << ", " << size;
            EXPECT_FALSE(insn_is_complete(in));
        }
    }
}

TEST(Decoder, StopsAtFifteenBytes) {
    const std::string fourteen_prefixes = to_hex(byte_vector(14, 0x66));
    // Fourteen prefixes and one opcode are just allowed, and the second 90 belongs to the next
    // instruction. With fifteen prefixes the opcode would be the 16th byte, which counts as
    // missing although the buffer has it.
    EXPECT_EQ(decoded(fourteen_prefixes + " 90 90").length, 15);
    EXPECT_EQ(decoded(fourteen_prefixes + " 66 90").result, error_no_data);
}

TEST(Decoder, StagesRunOnceInAnyOrder) {
    const decoded whole("66 c7 44 24 f8 00 80");
    insn in;
    insn_init(in, whole.code.data(), whole.code.size(), true);
    // Asking for the SIB byte runs the earlier stages first but none of the later ones, so
    // displacement and immediate are still absent.
    ASSERT_EQ(insn_get_sib(in), 0);
    EXPECT_EQ(parts_of(in), "o16 a64 op=c7 modrm=44 sib=24");

    // Stages that are already done come up again here. They must not consume bytes a second time,
    // or the parts and the end position would differ from a decode in one go.
    for (auto stage : {insn_get_prefixes, insn_get_length, insn_get_opcode, insn_get_immediate,
                       insn_get_modrm, insn_get_displacement, insn_get_sib, insn_get_length})
        EXPECT_EQ(stage(in), 0);
    EXPECT_EQ(parts_of(in), parts_of(whole));
    EXPECT_EQ(in.next_byte, whole.next_byte);
}

TEST(Decoder, KeepsFourDistinctPrefixesWithTheLastInItsPlace) {
    // The fourth slot holds the last prefix. In 66 67 2e f3 67 the repeated 67 trades places with
    // f3, giving 66 f3 2e 67. With fewer than four the last one is copied there. The count
    // includes repeats, 5 in that case, but not REX. A fifth distinct prefix is not taken and is
    // read as the opcode, as 2e is in the last case.
    const struct {
        const char* code;
        const char* slots;
        int count;
        u8 opcode;
        bool rep;
    } cases[] = {
        {"ec", "00 00 00 00", 0, 0xec, false},
        {"f3 6c", "f3 00 00 f3", 1, 0x6c, true},
        {"66 66 90", "66 00 00 66", 2, 0x90, false},
        {"f2 66 48 6f", "f2 66 00 66", 2, 0x6f, true},
        {"66 67 2e f3 67 6d", "66 f3 2e 67", 5, 0x6d, true},
        {"66 67 f2 f0 2e 90", "66 67 f2 f0", 4, 0x2e, true},
    };
    for (const auto& [code, slots, count, opcode, rep] : cases) {
        SCOPED_TRACE(code);
        decoded in(code);
        EXPECT_EQ(to_hex(in.prefixes.bytes), slots);
        EXPECT_EQ(in.prefixes.nbytes, count);
        EXPECT_EQ(in.opcode.value, opcode);

        // Starting over discards what was decoded, so the query has to find the prefixes by
        // itself.
        insn_init(in, in.code.data(), in.code.size(), true);
        EXPECT_EQ(insn_has_rep_prefix(in), rep);
    }
}

TEST(Decoder, SkipsOnlyAWholeEmulationPrefix) {
    // The length includes the five bytes skipped: 5 + 2 = 7. If the last of them differs or the
    // sequence is cut off, nothing is skipped and 0f 0b is an ordinary instruction of two bytes.
    const struct {
        const char* code;
        int skipped, opcode, length;
    } cases[] = {
        {"0f 0b 78 65 6e 0f a2", 5, 0xa20f, 7},
        {"0f 0b 6b 76 6d 66 ed", 5, 0xed, 7},
        {"0f 0b 6b 76 6e 0f a2", 0, 0x0b0f, 2},
        {"0f 0b 78 65", 0, 0x0b0f, 2},
    };
    for (const auto& [code, skipped, opcode, length] : cases) {
        const decoded in(code);
        EXPECT_EQ(in.emulate_prefix_size, skipped) << code;
        EXPECT_EQ(in.opcode.value, opcode) << code;
        EXPECT_EQ(in.length, length) << code;
    }
}

TEST(Decoder, RejectsAnOpcodeThatItsPrefixDoesNotAllow) {
    const char* const cases[] = {
        "0f 38 f2 c0",           // Needs VEX.
        "0f 38 f3 c8",           // So does this group.
        "66 0f 38 1f c0",        // Needs EVEX,
        "c4 e2 79 1f c0",        // and VEX will not do.
        "c5 f8 a2",              // Takes no VEX.
        "c5 f8 ae 00",           // Nor does this member of a group.
        "c4 e2 78 f3 c0",        // No such member.
        "c4 e0 78 10 c0",        // No such VEX map.
        "8f eb 78 10 c0",        // No such XOP map.
        "8f e8 78 00 c0 00 00",  // No such XOP opcode.
    };
    for (const char* code : cases) {
        const decoded in(code);
        EXPECT_EQ(in.result, error_invalid) << code;
        // The attributes are cleared on rejection, so nothing can be read from an opcode that does
        // not exist.
        EXPECT_EQ(in.attr, 0u) << code;
    }
    // An opcode that this mode lacks is different: decoding succeeds, stops after the opcode, and
    // only the attribute tells.
    EXPECT_EQ(decoded("82 c0 00").attr, attr::invalid_in_64);
}

TEST(Decoder, RecognisesRipRelativeOperands) {
    // The parameter is taken by value because the query gets a modifiable instruction, which a
    // temporary could not provide directly.
    const auto is_relative = [](decoded in) { return insn_rip_relative(in); };
    // ModRM 3d has mod 0 and r/m 5, which means relative to RIP in 64-bit mode but a plain address
    // in 32-bit mode.
    EXPECT_TRUE(is_relative(decoded("8b 3d 00 00 00 00")));
    EXPECT_FALSE(is_relative(decoded("8b 3d 00 00 00 00", INSN_MODE_32)));
    // In turn: mod is 1, so the operand has a base register; the address goes through a SIB byte;
    // there is no ModRM, only an immediate that looks like one; and the ModRM byte is cut off,
    // which must give false too.
    for (const char* code : {"8b 45 00", "8b 04 25 00 00 00 00", "05 05 00 00 00", "8b"})
        EXPECT_FALSE(is_relative(decoded(code))) << code;
}

}  // namespace
