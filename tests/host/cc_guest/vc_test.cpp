#include <numeric>

#include <gmock/gmock.h>

#include "cc_guest/sev/boot_ghcb.h"
#include "cc_guest/sev/vc_handlers.h"
#include "rigs/confidential/simulated_guest.h"
#include "runtime/encryption.h"

namespace {

using enum guest_kind;
using enum ghcb_field;
using enum sim::outcome;
using guest = sim::confidential_guest;
using code = std::vector<u8>;
using testing::ElementsAre;

constexpr u64 exit_rdtsc = 0x6e;
constexpr u64 exit_cpuid = 0x72;
constexpr u64 exit_port = 0x7b;
constexpr u64 exit_rdtscp = 0x87;
const code cpuid{0x0f, 0xa2};
const code rdtsc{0x0f, 0x31};
const code rdtscp{0x0f, 0x01, 0xf9};

constexpr u64 buffer = 1 * MiB;
constexpr u64 direction_flag = 0x400;
constexpr termination_request unhandled{0, 0};

struct started_guest : guest {
    explicit started_guest(guest_kind kind = sev_es) : guest(kind) { start(); }
};

TEST(EarlyVc, AnswersCpuidThroughTheRegisterOrTheTable) {
    // A hypervisor that offers no leaf above the SEV leaf names that one as the highest.
    for (const guest_kind kind : {sev_es, snp}) {
        for (const u32 leaf : {2U, 0x80000000U}) {
            SCOPED_TRACE(testing::Message() << kind << " " << std::hex << leaf);
            guest g(kind);
            g.host.leaves[{leaf, 0}] = {0x8000001f, 2, 3, 4};
            g.firmware.copy_leaves(g.host);
            ASSERT_EQ(g.detect(), returned);
            pt_regs regs{.bx = all_ones, .ax = bit(40) | leaf, .cx = 9, .dx = all_ones};
            ASSERT_EQ(g.raise_vc(exit_cpuid, cpuid, regs), returned);
            EXPECT_THAT((std::array{regs.ax, regs.bx, regs.cx, regs.dx, regs.ip}),
                        ElementsAre(0x8000001f, 2, 3, 4, 2));
        }
    }
}

TEST(EarlyVc, RefusesEverythingElse) {
    const auto hide_sev = [](guest& g) {
        g.host.leaves[{0x80000000, 0}].eax = 0x8000001e;
        g.host.leaves[{0x8000001f, 0}].eax = ~2U;
    };
    const auto wrong_code = [](guest& g) {
        g.host.alter_msr_response = [](u64, u64& response) { ++response; };
    };
    struct {
        u64 exit_code;
        code instruction;
        u64 leaf, subleaf;
        void (*lie)(guest&) = [](guest&) {};
        guest_kind kind = sev_es;
        termination_request expected = unhandled;
    } cases[] = {
        {exit_port, cpuid, 1, 0},
        {exit_cpuid, rdtsc, 1, 0},
        {exit_cpuid, cpuid, 7, 1},
        {exit_cpuid, cpuid, 0x8000001d, 1},
        {exit_cpuid, cpuid, 0x80000000, 0, hide_sev},
        {exit_cpuid, cpuid, 0x8000001f, 0, hide_sev},
        {exit_cpuid, cpuid, 1, 0, wrong_code},
        {exit_cpuid, cpuid, 1, 0, wrong_code, snp, {1, 5}},
        {exit_cpuid, cpuid, 0xd, 1, [](guest&) {}, snp},
    };
    for (int row = 0; const auto& test : cases) {
        SCOPED_TRACE(row++);
        guest g(test.kind);
        ASSERT_EQ(g.detect(), returned);
        test.lie(g);
        pt_regs regs{.ax = test.leaf, .cx = test.subleaf};
        EXPECT_EQ(g.raise_vc(test.exit_code, test.instruction, regs), halted);
        EXPECT_EQ(g.host.termination, test.expected);
    }
}

TEST(GhcbVc, EmulatesInAndOut) {
    struct {
        code instruction;
        u64 info, shown, ax;
    } cases[] = {
        {{0xec}, 0x03f8'0211, 0, 0x9a},
        {{0x66, 0xed}, 0x03f8'0221, 0, 0x789a},
        {{0x48, 0xed}, 0x03f8'0241, 0, 0x3456789a},
        {{0xe4, 0x80}, 0x0080'0211, 0, 0x9a},
        {{0x67, 0xe5, 0x71}, 0x0071'0141, 0, 0x3456789a},
        {{0xf3, 0xee}, 0x03f8'0218, 0xff, all_ones},
        {{0xef}, 0x03f8'0240, 0xffffffff, all_ones},
        {{0x66, 0xe7, 0xf0}, 0x00f0'0220, 0xffff, all_ones},
        {{0x66, 0xe6, 0x43}, 0x0043'0210, 0xff, all_ones},
    };
    started_guest g;
    for (const auto& [instruction, info, shown, ax] : cases) {
        SCOPED_TRACE(testing::PrintToString(instruction));
        g.host.port_input = {0x3456789a};
        pt_regs regs{.ax = all_ones, .dx = 0xdead'03f8};
        ASSERT_EQ(g.raise_vc(exit_port, instruction, regs), returned);
        EXPECT_EQ(g.host.page_requests.back()[info_1], info);
        EXPECT_EQ(g.host.page_requests.back()[rax], shown);
        EXPECT_EQ(regs.ax, ax);
        EXPECT_EQ(regs.ip, instruction.size());
    }
}

TEST(GhcbVc, RepeatsAStringInstructionInRounds) {
    started_guest g;
    g.host.port_input.resize(5000);
    std::iota(g.host.port_input.begin(), g.host.port_input.end(), 1);
    pt_regs regs{.cx = 5000, .dx = 0x1f0, .di = buffer};
    for (const u64 count : {2032, 2032, 936}) {
        ASSERT_EQ(g.raise_vc(exit_port, {0xf3, 0x6c}, regs), returned);
        EXPECT_EQ(g.host.page_requests.back()[info_2], count);
        EXPECT_EQ(regs.ip, count == 936 ? 2U : 0U);
    }
    EXPECT_EQ(regs.di, buffer + 5000);
    for (u32 i = 0; i <= 5000; ++i)
        ASSERT_EQ(sim::physical_byte(buffer + i), i < 5000 ? low_byte(i + 1) : 0) << i;
}

TEST(GhcbVc, CountsAndAddressesStrings) {
    struct {
        code instruction;
        u64 cx, flags;
        u64 info, count, cx_after;
        s64 si_moved, di_moved;
    } cases[] = {
        {{0x6c}, 7, 0, 0x0215, 1, 7, 0, 1},
        {{0xf3, 0x66, 0x6f}, 0, 0, 0x0e2c, 0, 0, 0, 0},
        {{0xf2, 0x6d}, 3, direction_flag, 0x024d, 3, 0, 0, -12},
        {{0xf3, 0x6f}, bit(32), 0, 0x0e4c, 508, bit(32) - 508, 2032, 0},
    };
    started_guest g;
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.instruction));
        pt_regs regs{.cx = test.cx, .si = buffer, .di = buffer, .flags = test.flags};
        ASSERT_EQ(g.raise_vc(exit_port, test.instruction, regs), returned);
        EXPECT_EQ(g.host.page_requests.back()[info_1], test.info);
        EXPECT_EQ(g.host.page_requests.back()[info_2], test.count);
        EXPECT_THAT((std::array{regs.cx, regs.si, regs.di}),
                    ElementsAre(test.cx_after, buffer + test.si_moved, buffer + test.di_moved));
        EXPECT_EQ(regs.ip, test.cx_after > 7 ? 0 : test.instruction.size());
    }
}

TEST(GhcbVc, WalksMemoryBackwardsButTheBufferForwards) {
    started_guest g;
    g.host.port_input = {0x1122, 0x3344};
    pt_regs regs{.cx = 2, .dx = 5, .si = buffer + 2, .di = buffer + 2, .flags = direction_flag};
    g.raise_vc(exit_port, {0xf3, 0x66, 0x6d}, regs);
    EXPECT_EQ(*pointer_to<u64>(buffer), 0x1122'3344U);

    regs.cx = 2;
    g.raise_vc(exit_port, {0xf3, 0x66, 0x6f}, regs);
    EXPECT_THAT(g.host.port_outputs,
                ElementsAre(port_output{5, 2, 0x1122}, port_output{5, 2, 0x3344}));
}

TEST(GhcbVc, ReadsTheTimestamp) {
    started_guest g;
    for (const bool with_id : {false, true}) {
        pt_regs regs{.cx = 99};
        ASSERT_EQ(g.raise_vc(with_id ? exit_rdtscp : exit_rdtsc, with_id ? rdtscp : rdtsc, regs),
                  returned);
        EXPECT_EQ(regs.dx << 32 | regs.ax, g.host.timestamp);
        EXPECT_EQ(regs.cx, with_id ? g.host.processor_id : 99);
        EXPECT_EQ(regs.ip, with_id ? 3U : 2U);
    }
    sev_status_bits |= bit(11);
    pt_regs regs{};
    EXPECT_EQ(g.raise_vc(exit_rdtsc, rdtsc, regs), halted);
}

TEST(GhcbVc, KeepsACpuidRequestWholeThoughTheFeatureProbeNests) {
    for (const bool shadow_stacks : {false, true}) {
        started_guest g;
        g.host.leaves[{7, 0}].ecx = shadow_stacks << 7;
        g.host.leaves[{0xd, 1}] = {1, 2, 3, 4};
        sim::pc.cr4 = bit(18);
        sim::pc.xcr0 = 7;
        sim::pc.msrs[0xda0] = 0x800;

        pt_regs regs{.ax = 0xd, .cx = 1};
        ASSERT_EQ(g.raise_vc(exit_cpuid, cpuid, regs), returned);
        ghcb_fields expected{{rax, 0xd},  {rcx, 1},   {xcr0, 7}, {exit_code, exit_cpuid},
                             {info_1, 0}, {info_2, 0}};
        if (shadow_stacks)
            expected[xss] = 0x800;
        EXPECT_GT(g.host.page_requests.size(), 1U);
        EXPECT_EQ(g.host.page_requests.back(), expected);
        EXPECT_THAT((std::array{regs.ax, regs.bx, regs.cx, regs.dx}), ElementsAre(1, 2, 3, 4));
    }
}

TEST(GhcbVc, RefusesAnExitThatTheInstructionDoesNotBearOut) {
    const std::pair<u64, code> cases[] = {
        {exit_cpuid, rdtsc},         {exit_rdtsc, rdtscp}, {exit_rdtscp, {0x0f, 0x01, 0xf8}},
        {exit_port, {0x90}},         {0x4e, cpuid},        {0x7c, {0x0f, 0x32}},
        {exit_port, code(15, 0x66)},
    };
    for (const auto& [exit, instruction] : cases) {
        started_guest g;
        pt_regs regs{};
        EXPECT_EQ(g.raise_vc(exit, instruction, regs), halted) << exit;
        EXPECT_EQ(g.host.termination, unhandled);
        EXPECT_THAT(g.host.page_requests, testing::IsEmpty());
    }
}

TEST(GhcbVc, DoesNotTurnToTheHypervisorWhenTheCpuidTableIsUnusable) {
    started_guest g(snp);
    pt_regs regs{.ax = 0xd, .cx = 1};
    EXPECT_EQ(g.raise_vc(exit_cpuid, cpuid, regs), halted);
    EXPECT_EQ(g.host.termination, unhandled);
    EXPECT_THAT(g.host.page_requests, testing::IsEmpty());
}

TEST(GhcbVc, RefusesAResponseThatFailsOrLacksAField) {
    struct {
        guest_kind kind;
        u64 exit_code;
        code instruction;
        std::vector<ghcb_field> needed;
        termination_request expected = unhandled;
    } cases[] = {
        {sev_es, exit_cpuid, cpuid, {info_1, rax, rbx, rcx, rdx}},
        {snp, exit_cpuid, cpuid, {info_1, rax, rbx, rcx, rdx}, {1, 5}},
        {sev_es, exit_port, {0xec}, {info_1, rax}},
        {sev_es, exit_port, {0xee}, {info_1}},
        {sev_es, exit_port, {0x6c}, {info_1}},
        {sev_es, exit_rdtsc, rdtsc, {info_1, rax, rdx}},
        {sev_es, exit_rdtscp, rdtscp, {rcx}},
    };
    for (const auto& test : cases) {
        for (const ghcb_field field : test.needed) {
            started_guest g(test.kind);
            g.host.alter_page_response = [&](ghcb_fields& response) { response.erase(field); };
            pt_regs regs{.ax = 1};
            EXPECT_EQ(g.raise_vc(test.exit_code, test.instruction, regs), halted);
            EXPECT_EQ(g.host.termination, test.expected) << static_cast<u64>(field);
        }
    }
}

TEST(GhcbResponse, MayAskOnlyForAnInvalidOpcodeOrAProtectionFault) {
    struct {
        u64 info_1, info_2;
        es_result result;
        u64 vector = 0, error_code = 0;
    } cases[] = {
        {bit(32), 0, ES_OK},
        {1, 0x55'8000'0306, ES_EXCEPTION, 6},
        {1, 0x55'8000'0b0d, ES_EXCEPTION, 13, 0x55},
        {1, 0x8000'030e, ES_VMM_ERROR},
        {1, 0x8000'040d, ES_VMM_ERROR},
        {1, 0x0000'030d, ES_VMM_ERROR},
        {1, 0x55'0000'0b0d, ES_VMM_ERROR},
        {2, 0x8000'030d, ES_VMM_ERROR},
    };
    for (const auto& test : cases) {
        es_em_ctxt ctxt{};
        const ghcb page{.sw_exit_info_1 = test.info_1, .sw_exit_info_2 = test.info_2};
        EXPECT_EQ(verify_exception_info(page, ctxt), test.result) << test.info_2;
        EXPECT_EQ(ctxt.fi.vector, test.vector);
        EXPECT_EQ(ctxt.fi.error_code, test.error_code);
    }
}

}  // namespace
