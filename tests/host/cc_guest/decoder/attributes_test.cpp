/*
 * Checks the lookups that turn an opcode, the last prefix and a map or group into a word of
 * attribute bits. Some tests pin whole words, others name the bits that matter. Lookups build on
 * each other: the word for 0x0f leads to the two-byte map, and an opcode's word leads to its
 * group. The fixture sets up the tables before each test, and the last test undoes that to see
 * what remains.
 */
#include <gtest/gtest.h>

#include "cc_guest/decoder/attributes.h"
#include "rigs/simulated_machine.h"

namespace {

using namespace attr;
using namespace prefix_id;

constexpr insn_attr_t imm8 = immediate(immediate_class::byte);

insn_attr_t after_0f(u8 opcode, int last_prefix_id) {
    return inat_get_escape_attribute(opcode, last_prefix_id, inat_get_opcode_attribute(0x0f));
}

// 0xc7 is a ModRM byte with an empty reg field, so shifting `reg` into bits 3 to 5 picks the
// member: 3 gives 0xdf. `reg` must be below 8.
insn_attr_t member(insn_attr_t opcode, u8 reg, int last_prefix_id = none) {
    return inat_get_group_attribute(0xc7 | reg << 3, last_prefix_id, opcode);
}

struct Attributes : testing::Test {
    Attributes() { insn_tables_init(); }
};

TEST_F(Attributes, WordsKeepTheirLayout) {
    // Raw numbers are used on purpose, because the named bits would move along with a changed
    // layout and hide it.
    const std::pair<u8, u32> cases[] = {
        {0x0f, 0x0000020}, {0x67, 0x000000b}, {0x82, 0x4009080}, {0x8f, 0x0018111},
        {0xa1, 0x0840000}, {0xc8, 0x0022000}, {0xd5, 0x0001010}, {0xea, 0x4805000},
    };
    for (const auto& [opcode, word] : cases)
        EXPECT_EQ(inat_get_opcode_attribute(opcode), word) << std::hex << +opcode;
    EXPECT_EQ(after_0f(0x10, none), 0x0188000u);
    EXPECT_EQ(inat_get_avx_attribute(0xf2, 2, none), 0x0308000u);
    EXPECT_EQ(inat_get_avx_attribute(0x01, 4, none), 0x2588000u);
}

TEST_F(Attributes, TheLastPrefixSelectsOnlyAmongVariants) {
    // 0xf0 and 0x67 are prefixes too, but they select no variant and so give 0.
    const std::pair<u8, int> ids[] = {{0x66, 1}, {0xf3, 2}, {0xf2, 3}, {0xf0, 0}, {0x67, 0}};
    for (const auto& [byte, id] : ids)
        EXPECT_EQ(inat_get_last_prefix_id(byte), id);

    EXPECT_EQ(after_0f(0x10, pf3), modrm | vex_valid);
    // This opcode has variants. Without a prefix only the mark for that comes back, F3 replaces it
    // with the variant's own bits, and 66 has no variant and gives nothing. 0x31 below has none,
    // so its prefix is ignored.
    EXPECT_EQ(after_0f(0xb8, none), variant);
    EXPECT_EQ(after_0f(0xb8, pf3), modrm);
    EXPECT_EQ(after_0f(0xb8, p66), 0u);
    EXPECT_EQ(after_0f(0x31, p66), no_rex2);
}

TEST_F(Attributes, GroupMembersAddToTheirOpcode) {
    // The immediate belongs to single members here: member 0 has one and member 3 does not. For
    // 0xc6 and 0x80 it comes with the opcode itself.
    EXPECT_EQ(member(inat_get_opcode_attribute(0xf6), 0), modrm | imm8);
    EXPECT_EQ(member(inat_get_opcode_attribute(0xf6), 3), modrm);
    EXPECT_EQ(member(inat_get_opcode_attribute(0xc6), 3), modrm | imm8);
    EXPECT_EQ(member(inat_get_opcode_attribute(0x80), 5), modrm | imm8) << "no table";
    EXPECT_EQ(member(after_0f(0x01, none), 5), modrm | variant);
    EXPECT_EQ(member(after_0f(0x01, p66), 5, p66), modrm) << "no table for this prefix";
    EXPECT_EQ(member(after_0f(0x73, p66), 3, p66), modrm | imm8 | vex_valid);
}

TEST_F(Attributes, AbsentVectorTablesGiveNothing) {
    EXPECT_NE(inat_get_avx_attribute(0xf8, 7, pf2), 0u);
    EXPECT_EQ(inat_get_avx_attribute(0xf8, 7, p66), 0u);
    // 4 is one more than the highest prefix number, and must not index beyond the tables.
    EXPECT_EQ(inat_get_avx_attribute(0x10, 1, 4), 0u);
    // 32 does not fit the five bits of a map number, so it checks the bound itself. Map 10 is
    // absent here but present for XOP below, which shows that the two do not share tables.
    for (const u8 map : {0, 10, 31, 32})
        EXPECT_EQ(inat_get_avx_attribute(0x10, map, none), 0u) << +map;

    EXPECT_EQ(inat_get_xop_attribute(0x10, 10),
              modrm | vex_valid | immediate(immediate_class::dword));
    for (const u8 map : {1, 7, 11, 31, 32})
        EXPECT_EQ(inat_get_xop_attribute(0x10, map), 0u) << +map;
}

TEST_F(Attributes, OnlyTheOneByteMapIsThereBeforeSetUp) {
    // Powering on again discards the tables that the fixture has just set up.
    sim::power_on();
    EXPECT_EQ(after_0f(0x10, none), 0u);
    EXPECT_EQ(inat_get_avx_attribute(0x10, 1, none), 0u);
    EXPECT_EQ(inat_get_xop_attribute(0x10, 10), 0u);
    // Without its group table the member adds nothing, so the immediate seen after set-up is
    // missing.
    EXPECT_EQ(member(inat_get_opcode_attribute(0xf6), 0), modrm);
}

}  // namespace
