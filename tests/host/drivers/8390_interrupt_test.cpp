#include "8390_fixture.h"

namespace {

using testing::Contains;
using testing::IsEmpty;
using testing::SizeIs;

TEST(Lib8390Interrupt, ServesEveryEventAndClaimsOnlyItsOwnInterrupts) {
    open_card card;
    EXPECT_EQ(card.interrupt(), IRQ_NONE);

    card.send(frame_of(60));
    card.chip.report_transmission();
    card.chip.receive(frame_of(70));
    card.chip.tallies = {1, 2, 200};
    card.chip.events |= chip_8390::tallies_due | chip_8390::remote_dma_done;
    card.ei.msg_enable = mask_of(message_class::INTR);
    EXPECT_EQ(card.interrupt(), IRQ_HANDLED);
    EXPECT_EQ(card.chip.events, 0);
    EXPECT_EQ(take_log(), "__ei_interrupt: eth0: interrupt(isr=0x63)\n");

    card.chip.tallies = {10, 20, 100};
    EXPECT_EQ(*card.dev->netdev_ops->ndo_get_stats(card.dev),
              (net_device_stats{.rx_packets = 1,
                                .rx_bytes = 70,
                                .rx_crc_errors = 22,
                                .rx_frame_errors = 11,
                                .rx_missed_errors = 300,
                                .tx_packets = 1,
                                .tx_bytes = 60}));

    close_device(card.dev);
    card.chip.tallies = {1, 1, 1};
    EXPECT_EQ(ei_get_stats(card.dev)->rx_missed_errors, 300U);
}

TEST(Lib8390Interrupt, KeepsOutOfATransmissionWithoutLosingTheMissedFrames) {
    open_card card;
    card.chip.receive(frame_of(60));
    card.chip.tallies = {0, 0, 7};
    card.ei.irqlock = true;
    EXPECT_EQ(card.interrupt(), IRQ_NONE);
    EXPECT_THAT(card.chip.writes, IsEmpty());
    EXPECT_THAT(take_log(),
                testing::MatchesRegex(
                    "error: eth0: Interrupted while interrupts are masked! isr=0x1 imr=( |0x)0\n"));
    EXPECT_EQ(ei_get_stats(card.dev)->rx_missed_errors, 7U);
}

TEST(Lib8390Interrupt, OnlyAcknowledgesForAStoppedCard) {
    sim::card card;
    card.chip.events = chip_8390::frame_received | chip_8390::overrun;
    card.chip.writes.clear();
    EXPECT_EQ(card.interrupt(), IRQ_HANDLED);
    EXPECT_EQ(card.chip.writes, (write_list{{0x00, 0x20}, {0x07, 0x11}}));
    EXPECT_EQ(take_log(), "warning: eth0: interrupt from stopped card\n");
}

TEST(Lib8390Interrupt, GivesUpAfterElevenPassesOnAnEventThatNeverClears) {
    struct {
        u8 stuck;
        bool verbose;
        std::string log;
    } cases[] = {
        {0x01, false, ""},
        {0x01, true, "warning: eth0: Too much work at interrupt, status 0x01\n"},
        {0xff, true, ""},
    };
    for (const auto& [stuck, verbose, log] : cases) {
        open_card card;
        sim::enable_debug_lines(false);
        card.ei.msg_enable = verbose ? mask_of(message_class::INTR) : 0;
        card.chip.stuck_events = stuck;
        EXPECT_EQ(card.interrupt(), IRQ_HANDLED);
        EXPECT_THAT(card.chip.writes, Contains(sim::register_write{0x07, 0x05}).Times(11));
        EXPECT_THAT(card.chip.writes, Contains(sim::register_write{0x07, 0x3f}).Times(verbose));
        EXPECT_EQ(take_log(), log);
    }
}

TEST(Lib8390Interrupt, PollsOnceARunningHandlerHasLeft) {
    open_card card;
    card.chip.receive(frame_of(60));
    card.dev->netdev_ops->ndo_poll_controller(card.dev);
    EXPECT_THAT(sim::core.received, SizeIs(1));
    EXPECT_EQ(sim::core.waits_for_handler, 1);
}

}  // namespace
