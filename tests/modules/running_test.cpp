#include "script_run.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const std::string cards_up = "load 8390\nload ne2000\nup eth0\nup eth1\n";
const std::string cards_away = "unload ne2000\nunload 8390\n";

TEST(RunningModules, FramesOfEveryLengthCrossBetweenTwoCards) {
    // Each way, twice the 1501 lengths from 14 to 1514 bytes.
    constexpr u64 frames = 2 * 1501;
    u64 bytes = 0;
    for (u64 length = 14; length <= 1514; ++length)
        bytes += 2 * std::max<u64>(length, 60);

    const core_report report = run_script(cards_up + R"(
exchange eth0 eth1 3002
exchange eth1 eth0 3002
show eth0
show eth1
)" + cards_away);
    SCOPED_TRACE(report);
    ASSERT_TRUE(report.succeeded());
    EXPECT_THAT(texts_of(report, "crossed"),
                ElementsAre("frames 3002 wrong 0", "frames 3002 wrong 0"));
    for (const std::string card : {"eth0", "eth1"}) {
        for (const char* way : {" sent", " received"}) {
            EXPECT_EQ(report[card + way].field("frames"), frames);
            EXPECT_EQ(report[card + way].field("bytes"), bytes);
            EXPECT_EQ(report[card + way].field("errors"), 0U);
        }
        EXPECT_GT(report[card + " interrupts"].number(), frames / 2);
    }
    for (const char* level : {"error", "warning", "notice"})
        EXPECT_THAT(texts_of(report, level), IsEmpty());
}

TEST(RunningModules, TheChipsOwnFilterPassesOnlyJoinedGroups) {
    // The counts are powers of two, so that their sum tells which frames arrived.
    const core_report report = run_script(cards_up + R"(
send eth0 01:00:5e:00:00:01 1
join eth1 01:00:5e:00:00:01
send eth0 01:00:5e:00:00:01 2
send eth0 01:00:5e:00:00:02 4
send eth0 33:33:00:00:00:01 8
join eth1 33:33:00:00:00:01
send eth0 33:33:00:00:00:01 16
send eth0 02:00:00:00:00:99 32
show eth0
show eth1
)" + cards_away);
    SCOPED_TRACE(report);
    ASSERT_TRUE(report.succeeded());
    EXPECT_EQ(report["eth0 sent"].field("frames"), 63U);
    EXPECT_EQ(report["eth1 received"].field("frames"), 2U + 16U);
    EXPECT_EQ(report["eth1 received"].field("multicast"), 2U + 16U);
}

TEST(RunningModules, DebugLinesNeedBothTheMessageLevelAndTheirSwitch) {
    const core_report report = run_script(R"(
load 8390 msg_enable=10
load ne2000
up eth0
send eth0 ff:ff:ff:ff:ff:ff 1
debug 8390
send eth0 ff:ff:ff:ff:ff:ff 1
)" + cards_away);
    ASSERT_TRUE(report.succeeded()) << report;
    EXPECT_THAT(texts_of(report, "__ei_interrupt"), ElementsAre("eth0: interrupt(isr=0x02)"));
}

TEST(RunningModules, DummyCountsFramesAndKeepsItsLinks) {
    const core_report report = run_script(R"(
load dummy
show dummy0
!show dummy1
unload dummy
load dummy numdummies=3
!show dummy3
up dummy2
send dummy2 ff:ff:ff:ff:ff:ff 5000
show dummy2
link dummy chosen 02:00:00:00:00:01
link dummy random
link dummy %%d
link dummy %%d
show %1
!link dummy short 02:00:00:00:01
!link dummy group 01:00:5e:00:00:01
!link dummy zero 00:00:00:00:00:00
show chosen
unlink random
unload dummy
!show chosen
!load dummy numdummies=100000
)");
    SCOPED_TRACE(report);
    ASSERT_TRUE(report.succeeded());
    EXPECT_EQ(report["dummy2 sent"].text, "frames 5000 bytes 300000 errors 0");
    EXPECT_EQ(report["dummy2 received"].field("frames"), 0U);
    EXPECT_NE(report["dummy0 address"].text, report["dummy2 address"].text);
    EXPECT_EQ(report["chosen address"].text, "02:00:00:00:00:01");
    EXPECT_THAT(texts_of(report, "refused"),
                ElementsAre("no device dummy1", "no device dummy3", "error -22", "error -99",
                            "error -99", "no device chosen", "dummy failed to start: error -12"));
    EXPECT_EQ(report["left behind"].field("blocks"), 0U);
}

// The core panics over a range that is released twice.
TEST(RunningModules, Standalone8255ReleasesEveryRangeOnce) {
    const core_report report = run_script(R"(
load 8390
load ne2000
load pelkin
load pelkin_8255
load 8255
!attach 8255
!attach 8255 0x340 0x31e 0x348
ports
unload ne2000
attach 8255 0x340 0x31e 0 0x348
ports
detach
ports
attach 8255 0x340
unload 8255
ports
unload pelkin_8255
unload pelkin
unload 8390
)");
    SCOPED_TRACE(report);
    ASSERT_TRUE(report.succeeded());
    EXPECT_THAT(
        texts_of(report, "warning"),
        ElementsAre("pelkin0: no devices specified", "pelkin0: ports at 0x31e are not available"));
    EXPECT_THAT(texts_of(report, "ports"),
                ElementsAre("0x300-0x31f (ne2000) 0x320-0x33f (ne2000)",
                            "0x340-0x343 (8255) 0x31e-0x321 (8255)", "none", "none"));
}

TEST(RunningModules, TheWholeSystemRunsWhereverTheCoreLands) {
    const guest machines[] = {
        {.entry = road::bios},
        {.entry = road::protocol32, .cmdline = "nokaslr"},
        {.entry = road::protocol64,
         .memory = "6G",
         .cpu = "max",
         .protocol = {.image_address = 5 * GiB}},
        {.entry = road::uefi, .memory = "6G", .cpu = "max"},
        {.entry = road::uefi32},
    };
    for (guest machine : machines) {
        add_whole_system(machine);
        const core_report report = boot(machine);
        SCOPED_TRACE(report);
        ASSERT_TRUE(report.succeeded());
        EXPECT_EQ(report["paging levels"].number(), machine.cpu == "max" ? 5U : 4U);
        EXPECT_EQ(report.all("loaded").size(), 6U);
        EXPECT_EQ(report.all("crossed").size(), 2U);
    }
}

}  // namespace
