#include "8390_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

TEST(Lib8390Receive, DeliversEveryLengthAcrossTheWrapsOfTheRing) {
    for (const sim::card_layout layout :
         {sim::card_layout{}, {0x00, 0x0c, 0x20}, {0x20, 0x01, 0x20}, {0xd0, 0xdc, 0xff}}) {
        SCOPED_TRACE(int{layout.stop_page});
        open_card card(layout);
        std::vector<sim::frame> sent;
        net_device_stats expected{};
        for (unsigned size = 60; size <= 1518; ++size) {
            const bool to_group = size % 5 == 0;
            ASSERT_TRUE(
                card.chip.receive(sent.emplace_back(frame_of(size, size)), to_group ? 0x21 : 0x01));
            expected.rx_packets += 1;
            expected.rx_bytes += size;
            expected.multicast += to_group;
            if (size % 2 == 0)
                card.interrupt();
        }
        EXPECT_TRUE(sim::core.received == sent);
        EXPECT_EQ(card.stats, expected);
        EXPECT_EQ(take_log(), "");
    }
}

TEST(Lib8390Receive, TakesNineFramesAtATime) {
    open_card card;
    for (int i = 0; i < 12; ++i)
        card.chip.receive(frame_of(60));
    card.interrupt();
    EXPECT_THAT(sim::core.received, SizeIs(9));
    EXPECT_FALSE(card.chip.is_interrupting());

    card.chip.receive(frame_of(60));
    card.interrupt();
    EXPECT_THAT(sim::core.received, SizeIs(13));
}

TEST(Lib8390Receive, SkipsABadFrameAndKeepsTheNext) {
    struct {
        size_t size;
        u8 status;
        net_device_stats counted;
        std::string log;
    } cases[] = {
        {59,
         0x01,
         {.rx_length_errors = 1},
         "ei_receive: eth0: bogus packet size: 63, status=0x1 nxpg=0x4d\n"},
        {1519,
         0x01,
         {.rx_length_errors = 1},
         "ei_receive: eth0: bogus packet size: 1523, status=0x1 nxpg=0x52\n"},
        {60, 0x02, {}, "error: eth0: bogus packet: status=0x2 nxpg=0x4d size=64\n"},
        {60,
         0x09,
         {.rx_fifo_errors = 1},
         "error: eth0: bogus packet: status=0x9 nxpg=0x4d size=64\n"},
    };
    for (auto [size, status, counted, log] : cases)
        for (const auto& [verbose, alone] :
             {std::pair{true, false}, {false, false}, {true, true}}) {
            open_card card;
            if (!verbose)
                card.ei.msg_enable = 0;
            card.chip.receive(frame_of(size), status);
            if (alone) {
                card.interrupt();
                EXPECT_EQ(card.stats.rx_errors, 1U) << log;
            }
            card.chip.receive(frame_of(100));
            card.interrupt();

            counted.rx_errors = counted.rx_packets = 1;
            counted.rx_bytes = 100;
            EXPECT_THAT(sim::core.received, ElementsAre(frame_of(100)));
            EXPECT_EQ(card.stats, counted) << log;
            EXPECT_EQ(take_log(), verbose ? log : "");
            EXPECT_FALSE(card.chip.is_interrupting());
        }
}

TEST(Lib8390Receive, EmptiesTheRingAfterAHeaderThatContradictsItself) {
    for (const u8 next : {0x4c, 0x4f, 0x18, 0x1b, 0xff}) {
        open_card card;
        card.chip.receive(frame_of(60));
        card.chip.receive(frame_of(1000));
        card.header_at(0x4c).next = next;
        card.interrupt();
        EXPECT_EQ(card.stats, net_device_stats{.rx_errors = 1}) << int{next};

        card.chip.receive(frame_of(70));
        card.interrupt();
        EXPECT_THAT(sim::core.received, ElementsAre(frame_of(70)));
        EXPECT_EQ(take_log(), "");
    }
}

// Both fit the frame's length: one with the checksum's page, the other with a wrap that never was.
TEST(Lib8390Receive, NeverFollowsAHeaderOutOfTheRing) {
    for (const auto& [next, text] : {std::pair{0x80, "0x80"}, {0x4b, "0x4b"}}) {
        open_card card;
        card.chip.ring_read = 0x7d;
        card.ei.current_page = card.chip.ring_write = 0x7e;
        card.chip.receive(frame_of(250));
        card.chip.receive(frame_of(60));
        card.header_at(0x7e).next = next;
        card.interrupt();
        EXPECT_THAT(sim::core.received, ElementsAre(frame_of(250), frame_of(60)));
        EXPECT_EQ(take_log(),
                  std::string("notice: eth0: next frame inconsistency, ") + text + "\n");
    }
}

TEST(Lib8390Receive, TrustsTheChipsReadPointerOverItsOwn) {
    open_card card;
    card.ei.current_page = 0x50;
    card.chip.receive(frame_of(60));
    card.interrupt();
    EXPECT_THAT(sim::core.received, SizeIs(1));
    EXPECT_EQ(take_log(), "error: eth0: mismatched read page pointers 4c vs 50\n");
}

TEST(Lib8390Receive, LeavesAFrameInTheRingWithoutMemory) {
    open_card card;
    for (const size_t size : {100, 200, 300})
        card.chip.receive(frame_of(size));
    sim::core.allocations_before_failure = 1;
    card.interrupt();
    EXPECT_EQ(card.stats, (net_device_stats{.rx_packets = 1, .rx_bytes = 100, .rx_dropped = 1}));
    EXPECT_EQ(take_log(), "error: eth0: Couldn't allocate a sk_buff of size 200\n");
    EXPECT_FALSE(card.chip.is_interrupting());

    card.chip.receive(frame_of(400));
    card.interrupt();
    EXPECT_THAT(sim::core.received,
                ElementsAre(frame_of(100), frame_of(200), frame_of(300), frame_of(400)));
}

TEST(Lib8390Receive, LetsTimeStampingTakeTheFrame) {
    open_card card;
    sim::core.defer_received = true;
    card.chip.receive(frame_of(60));
    card.interrupt();
    EXPECT_THAT(sim::core.received, IsEmpty());
    EXPECT_EQ(card.stats.rx_packets, 1U);
}

TEST(Lib8390Overrun, DrainsTheRingAndResendsOnlyAFrameThatWasCutOff) {
    struct {
        const char* transmitter;
        bool sending;
        std::optional<u8> outcome;
        size_t transmissions;
    } cases[] = {
        {"idle", false, {}, 0},
        {"cut off", true, {}, 2},
        {"finishing", true, 0x01, 1},
        {"aborting", true, 0x08, 1},
    };
    for (const auto& [transmitter, sending, outcome, transmissions] : cases) {
        SCOPED_TRACE(transmitter);
        open_card card;
        if (sending)
            card.send(frame_of(90));
        if (outcome)
            card.chip.report_transmission(*outcome, /*goes_on=*/true);
        std::vector<sim::frame> stored;
        while (card.chip.receive(frame_of(1400, stored.size())))
            stored.push_back(frame_of(1400, stored.size()));

        card.chip.writes.clear();
        EXPECT_EQ(card.interrupt(), IRQ_HANDLED);
        EXPECT_EQ(
            write_list(card.chip.writes.begin(), card.chip.writes.begin() + 6),
            (write_list{{0, 0x20}, {0, 0x21}, {0x0a, 0}, {0x0b, 0}, {0x0d, 0x02}, {0, 0x22}}));
        EXPECT_EQ(sim::core.microseconds_waited, 10'000U);
        EXPECT_TRUE(sim::core.received == stored);
        EXPECT_EQ(card.stats.rx_over_errors, 1U);
        EXPECT_EQ(card.chip.started, std::vector(transmissions, frame_of(90)));
        EXPECT_EQ(card.ei.txing, card.chip.transmitting);
        EXPECT_EQ(take_log(), "ei_rx_overrun: eth0: Receiver overrun\n");
        EXPECT_FALSE(card.chip.is_interrupting());
        EXPECT_TRUE(card.chip.receive(frame_of(60)));
    }
}

}  // namespace
