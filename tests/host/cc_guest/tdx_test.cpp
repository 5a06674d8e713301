#include <gmock/gmock.h>

#include "cc_guest/fatal.h"
#include "cc_guest/tdx/accept.h"
#include "cc_guest/tdx/guest.h"
#include "common/port_access.h"
#include "rigs/confidential/simulated_guest.h"

namespace {

using guest = sim::confidential_guest;
using pages = std::vector<memory_region>;
using testing::ElementsAre;

TEST(TdxPorts, GoThroughTheHypervisorOnlyInATdxGuest) {
    for (u32 cpuid_result::*part : {&cpuid_result::ebx, &cpuid_result::ecx, &cpuid_result::edx}) {
        guest g(guest_kind::tdx);
        ++(g.host.leaves[{0x21, 0}].*part);
        detect_tdx_guest();
        EXPECT_EQ(port_access_table.read_byte, plain_port_operations().read_byte);
    }

    guest g(guest_kind::tdx);
    detect_tdx_guest();
    g.host.port_input = {0x5a};
    EXPECT_EQ(port_access_table.read_byte(0x40), 0x5a);
    port_access_table.write_byte(0xc2, 0x43);
    port_access_table.write_word(0xbeef, 0x3d4);
    EXPECT_THAT(g.host.port_outputs,
                ElementsAre(port_output{0x43, 1, 0xc2}, port_output{0x3d4, 2, 0xbeef}));
    EXPECT_THAT(sim::pc.port_writes, testing::IsEmpty());
}

TEST(TdxPorts, AReadThatTheHypervisorRefusesGivesAllOnes) {
    guest g(guest_kind::tdx);
    g.host.alter_registers = [](auto, register_file& registers) { registers.r10 = 1; };
    EXPECT_EQ(tdx_port_read8(0x40), 0xff);
}

TEST(TdxPorts, ACallThatTheModuleRefusesHaltsWithAMessageIfOneGetsThrough) {
    for (const bool for_good : {false, true}) {
        guest g(guest_kind::tdx);
        detect_tdx_guest();
        int calls = 0;
        g.host.alter_registers = [&](auto, register_file& registers) {
            if (++calls == 1 || for_good)
                registers.rax = bit(63);
        };
        EXPECT_EQ(sim::run([] { tdx_port_write8(0, 0x80); }), sim::outcome::halted);
        EXPECT_EQ(g.host.serial_text(),
                  for_good ? "" : sim::halt_text("TDVMCALL failed. TDX module bug?"));
    }
}

TEST(TdxAcceptance, UsesTheLargestPagesThatFit) {
    struct {
        u64 start, end;
        bool succeeds;
        pages accepted;
    } cases[] = {
        {GiB - 2 * MiB - 4 * KiB,
         2 * GiB + 2 * MiB + 4 * KiB,
         true,
         {{GiB - 2 * MiB - 4 * KiB, 4 * KiB},
          {GiB - 2 * MiB, 2 * MiB},
          {GiB, GiB},
          {2 * GiB, 2 * MiB},
          {2 * GiB + 2 * MiB, 4 * KiB}}},
        {GiB, GiB, true, {}},
        {GiB + 1, 2 * GiB, false, {}},
        {GiB, GiB + 6 * KiB, false, {{GiB, 4 * KiB}}},
    };
    for (const auto& [start, end, succeeds, accepted] : cases) {
        guest g(guest_kind::tdx);
        g.host.withhold({0, 3 * GiB});
        EXPECT_EQ(tdx_accept_memory(start, end), succeeds);
        EXPECT_EQ(g.host.accepted, accepted);
    }
}

TEST(TdxAcceptance, FallsBackOnSmallerPages) {
    guest g(guest_kind::tdx);
    g.host.withhold({GiB, GiB});
    g.host.largest_tdx_page = 4 * KiB;
    g.host.on_accept = [&](auto) { g.host.largest_tdx_page = 2 * MiB; };
    EXPECT_TRUE(tdx_accept_memory(GiB, 2 * GiB));
    EXPECT_EQ(g.host.accepted.size(), 512U + 511U);
}

TEST(FatalFormatted, DropsOneFinalLineFeed) {
    const std::string longest(1023, '\n');
    const std::pair<std::string, std::string> cases[] = {{"a\n\n", "a\n"},
                                                         {"a", "a"},
                                                         {"", ""},
                                                         {longest, longest.substr(1)},
                                                         {longest + "\n", longest}};
    for (const auto& test : cases) {
        sim::decompressor pc;
        EXPECT_EQ(sim::run([&] { fatal_formatted("%s", test.first.c_str()); }),
                  sim::outcome::halted);
        EXPECT_EQ(pc.serial.text(), sim::halt_text(test.second));
    }
}

}  // namespace
