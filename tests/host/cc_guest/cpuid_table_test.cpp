/*
 * Checks the answers to CPUID in an SNP guest, which come from a table installed beforehand. The
 * first test gives snp_cpuid a hypervisor that answers all ones, so any bit taken from it stands
 * out, and records which sub-leaves it was asked for. The second covers the size of the XSAVE
 * area, which is worked out from the enabled components. Both depend on power_on_with() running
 * first, and on the simulated control registers being set before the query.
 */
#include <gmock/gmock.h>

#include "base/errors.h"
#include "cc_guest/sev/cpuid_table.h"
#include "rigs/simulated_machine.h"

namespace {

constexpr u64 osxsave = bit(18);
constexpr u64 protection_keys = bit(22);

// Every entry is {leaf, sub-leaf, XCR0, XSS, EAX, EBX, ECX, EDX}.
void power_on_with(std::vector<snp_cpuid_fn> entries) {
    sim::power_on();
    snp_cpuid_table page{.count = static_cast<u32>(entries.size())};
    std::ranges::copy(entries, page.fn);
    install_cpuid_table(page);
}

// `asked` must point to the vector of sub-leaves that the test compares afterwards.
void hypervisor_says_all_ones(void* asked, cpuid_leaf& leaf) {
    static_cast<std::vector<u32>*>(asked)->push_back(leaf.subfn);
    leaf.eax = leaf.ebx = leaf.ecx = leaf.edx = ~0U;
}

TEST(SnpCpuid, AnswersFromTheTableAndTakesOnlyIdentifiersFromTheHypervisor) {
    power_on_with({{0, 0, 0, 0, 1},
                   {0, 0, 0, 0, 0xb},
                   {1, 0, 0, 0, 1, 0x11223344, 3, 4},
                   {2, 5, 0, 0, 20},
                   {4, 1, 0, 0, 41},
                   {4, 2, 0, 0, 42},
                   {7, 1, 0, 0, 0, 0, 0x11},
                   {0x80000000, 0, 0, 0, 0x80000021}});
    // The first of two equal entries wins, so leaf 0 gives 1. Leaf 2 ignores the sub-leaf, while 4
    // needs an exact match and gives zeros without one. In leaf 1 the hypervisor supplies the top
    // byte of EBX and bit 9 of EDX, making 4 into 0x204. Bit 27 of ECX there, and bit 4 of ECX in
    // leaf 7, follow CR4 and not the table.
    struct {
        u32 fn, subfn;
        u64 cr4;
        cpuid_result expected;
        std::vector<u32> subleaves_asked;
    } cases[] = {
        {0, 0, 0, {1}},
        {1, 0, 0, {1, 0xff223344, 3, 0x204}, {0}},
        {1, 0, osxsave, {1, 0xff223344, 0x08000003, 0x204}, {0}},
        {2, 9, 0, {20}},
        {4, 2, 0, {42}},
        {4, 3, 0, {}},
        {7, 1, 0, {0, 0, 0x01}},
        {7, 0, protection_keys, {0, 0, 0x10}},
        {0xb, 3, 0, {0, 0, 0, ~0U}, {0}},
        {0xd, 0, 0, {}},
        {0x80000008, 0, 0, {}},
        {0x8000001e, 0, 0, {~0U, 0xff, 0xff}, {0}},
    };
    for (const auto& [fn, subfn, cr4, expected, subleaves_asked] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::pair(fn, subfn)));
        sim::pc.cr4 = cr4;
        std::vector<u32> asked;
        // The nines must be overwritten, with zeros where the table has no answer.
        cpuid_leaf leaf{fn, subfn, 9, 9, 9, 9};
        EXPECT_EQ(snp_cpuid(hypervisor_says_all_ones, &asked, leaf), 0);
        EXPECT_EQ((cpuid_result{leaf.eax, leaf.ebx, leaf.ecx, leaf.edx}), expected);
        EXPECT_EQ(asked, subleaves_asked);
    }
}

TEST(SnpCpuid, WorksOutTheSizeOfTheXsaveArea) {
    constexpr u32 xsavec = 2;
    constexpr u32 xsaves = 8;
    // The area starts with 576 bytes. The plain layout ends with the furthest component: 2688 + 8
    // = 2696 for component 9. The compact one adds sizes: 576 + 256 + 8 = 840, and 16 more for
    // component 11 with xsaves makes 856. The last two cases fail, one for want of both
    // instructions, the other because component 3 has no entry.
    struct {
        u32 subfn, instructions;
        u64 cr4, xcr0;
        std::optional<u32> size;
    } cases[] = {
        {0, 0, 0, 7, 576},
        {0, 0, osxsave, 7, 832},
        {0, xsaves, osxsave, 0x207, 2696},
        {1, xsavec, osxsave, 0x207, 840},
        {1, xsaves, osxsave, 0x207, 856},
        {1, 0, osxsave, 7, {}},
        {0, 0, osxsave, 0xf, {}},
    };
    for (const auto& [subfn, instructions, cr4, xcr0, size] : cases) {
        // 0xbad marks what must not be used: entries for another XCR0 or XSS, a second entry for
        // component 2, and a sub-leaf beyond the 64 possible components. The 0xbad in EBX of the
        // right entry has to be replaced by the computed size.
        power_on_with({{0xd, subfn, 7, 0, 0xbad},
                       {0xd, subfn, 1, 0x800, 0xbad},
                       {0xd, subfn, 3, 0, instructions, 0xbad},
                       {0xd, 9, 0, 0, 8, 2688},
                       {0xd, 2, 0, 0, 256, 576},
                       {0xd, 2, 0, 0, 0xbad, 0xbad},
                       {0xd, 11, 0, 0, 16, 4000},
                       {0xd, 66, 0, 0, 0xbad}});
        sim::pc.cr4 = cr4;
        sim::pc.xcr0 = xcr0;
        sim::pc.msrs[0xda0] = bit(11);
        cpuid_leaf leaf{0xd, subfn};
        // There is no hypervisor function to call here, so this leaf must be answered from the
        // table and registers alone.
        ASSERT_EQ(snp_cpuid(nullptr, nullptr, leaf), size ? 0 : error_invalid);
        EXPECT_EQ(leaf.eax, instructions);
        EXPECT_TRUE(!size || leaf.ebx == size) << leaf.ebx;
    }
}

}  // namespace
