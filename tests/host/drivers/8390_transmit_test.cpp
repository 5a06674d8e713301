#include "8390_fixture.h"

namespace {

using testing::ElementsAre;
using testing::SizeIs;

// tx1, tx2, txing, lasttx, and whether the queue is stopped.
std::array<int, 5> state_of(const sim::card& card) {
    return {card.ei.tx1, card.ei.tx2, card.ei.txing != 0, card.ei.lasttx,
            netif_queue_stopped(card.dev)};
}

void finish(sim::card& card, u8 status = 0x01) {
    card.chip.report_transmission(status);
    card.interrupt();
}

TEST(Lib8390Transmit, TakesTheTwoBuffersInTurn) {
    constexpr size_t done = 0;
    struct {
        size_t size;
        std::array<int, 5> state;
    } steps[] = {
        {100, {-1, 0, 1, -1, 0}},     {done, {0, 0, 0, 20, 0}},  {200, {-1, 0, 1, -1, 0}},
        {1514, {-1, 1514, 1, -1, 1}}, {done, {0, -1, 1, 2, 0}},  {400, {400, -1, 1, 2, 1}},
        {done, {-1, 0, 1, 1, 0}},     {500, {-1, 500, 1, 1, 1}}, {done, {0, -1, 1, 2, 0}},
        {done, {0, 0, 0, 10, 0}},
    };
    open_card card;
    std::vector<sim::frame> sent;
    for (const auto& [size, state] : steps) {
        jiffies = jiffies + 1;
        if (size == done)
            finish(card);
        else
            ASSERT_EQ(card.send(sent.emplace_back(frame_of(size, size))), NETDEV_TX_OK);
        EXPECT_EQ(state_of(card), state) << "step " << jiffies;
        EXPECT_EQ(card.chip.irq_mask, 0x3f);
    }
    EXPECT_EQ(card.chip.started, sent);
    EXPECT_EQ(card.stats, (net_device_stats{.tx_packets = 5, .tx_bytes = 2714}));
    EXPECT_EQ(dev_trans_start(card.dev), 9U);
    EXPECT_EQ(card.ei.txqueue, static_cast<u8>(3 - 5));
    EXPECT_EQ(take_log(), "");
}

TEST(Lib8390Transmit, PadsAShortFrameWithZerosAndStampsIt) {
    open_card card;
    card.send(frame_of(1000), 0x01);
    finish(card);
    card.send(frame_of(14), SKBTX_SW_TSTAMP);
    sim::frame padded = frame_of(14);
    padded.resize(60);
    EXPECT_EQ(card.chip.started.back(), padded);
    EXPECT_EQ(card.stats.tx_bytes, 1060U);
    EXPECT_EQ(sim::cloned_for_stamps, 2);
    EXPECT_EQ(sim::core.software_stamps, 1);
}

TEST(Lib8390Transmit, LeavesAThirdFrameWithTheCaller) {
    open_card card;
    card.send(frame_of(100));
    card.send(frame_of(200));
    netif_start_queue(card.dev);
    EXPECT_EQ(card.send(frame_of(300)), NETDEV_TX_BUSY);
    EXPECT_THAT(state_of(card), ElementsAre(-1, 200, 1, -1, 1));
    EXPECT_EQ(card.stats, (net_device_stats{.tx_bytes = 300, .tx_errors = 1}));
    EXPECT_EQ(take_log(), "__ei_start_xmit: eth0: No Tx buffers free! tx1=-1 tx2=200 last=-1\n");
    EXPECT_EQ(card.chip.irq_mask, 0x3f);

    finish(card);
    EXPECT_THAT(card.chip.started, ElementsAre(frame_of(100), frame_of(200)));
}

TEST(Lib8390Transmit, CountsEachOutcomeAndFreesTheBufferOnlyWhenTheChipHasFinished) {
    struct {
        u8 status;
        bool finished;
        net_device_stats counted;
    } cases[] = {
        {0x05, true, {.tx_packets = 1, .collisions = 1}},
        {0x51, true, {.tx_packets = 1}},
        {0x0c, true, {.tx_errors = 1, .collisions = 17, .tx_aborted_errors = 1}},
        {0x30, true, {.tx_errors = 1, .tx_carrier_errors = 1, .tx_fifo_errors = 1}},
        {0x14, false, {.tx_errors = 1, .tx_carrier_errors = 1}},
        {0x40, false, {.tx_errors = 1, .tx_heartbeat_errors = 1}},
        {0x80, false, {.tx_errors = 1, .tx_window_errors = 1}},
    };
    for (auto [status, finished, counted] : cases) {
        SCOPED_TRACE(int{status});
        open_card card;
        card.send(frame_of(100));
        card.send(frame_of(100));
        card.chip.report_transmission(status, !finished);
        card.interrupt();
        counted.tx_bytes = 200;
        EXPECT_EQ(card.stats, counted);
        EXPECT_THAT(card.chip.started, SizeIs(finished ? 2 : 1));
        EXPECT_EQ(netif_queue_stopped(card.dev), !finished);
        EXPECT_FALSE(card.chip.is_interrupting());
    }
}

TEST(Lib8390Transmit, ReportsBooksThatDoNotAddUp) {
    open_card card;
    card.chip.transmitting = true;
    card.chip.tx_page = 0;
    card.send(frame_of(100));
    EXPECT_EQ(take_log(), "warning: eth0: trigger_send() called with the transmitter busy\n");
    EXPECT_THAT(state_of(card), ElementsAre(-1, 0, 1, -1, 0));

    card.send(frame_of(200));
    card.ei.lasttx = 2;
    finish(card);
    card.ei.lasttx = -1;
    finish(card);
    EXPECT_EQ(take_log(), "error: model: bogus last_tx_buffer 2, tx1=-1\n"
                          "error: model: bogus last_tx_buffer -1, tx2=-1\n");
    EXPECT_THAT(state_of(card), ElementsAre(0, 0, 0, 10, 0));

    card.ei.tx1 = 70;
    card.send(frame_of(100));
    EXPECT_THAT(state_of(card), ElementsAre(70, -1, 1, -2, 1));
    card.ei.tx1 = 0;
    card.ei.tx2 = 80;
    card.send(frame_of(100));
    EXPECT_EQ(take_log(), "__ei_start_xmit: eth0: idle transmitter, tx1=70, lasttx=10, txing=0\n"
                          "__ei_start_xmit: eth0: idle transmitter tx2=80, lasttx=-2, txing=1\n");
}

TEST(Lib8390Transmit, ResetsTheCardAfterATimeOut) {
    struct {
        u8 status, events;
        unsigned long sent_before;
        u8 transceiver;
        std::string reason;
    } cases[] = {
        {0x08, 0x08, 0, 0, "excess collisions. TSR=0x8, ISR=0x8"},
        {0x01, 0x02, 0, 0, "lost interrupt? TSR=0x1, ISR=0x2"},
        {0x04, 0x00, 0, 1, "cable problem? TSR=0x4, ISR="},
        {0x04, 0x00, 1, 0, "cable problem? TSR=0x4, ISR="},
    };
    for (const auto& [status, events, sent_before, transceiver, reason] : cases) {
        open_card card;
        jiffies = 50;
        card.send(frame_of(100));
        card.send(frame_of(200));
        card.chip.tx_status = status;
        card.chip.events = events;
        card.stats.tx_packets = sent_before;

        jiffies = 260;
        card.dev->netdev_ops->ndo_tx_timeout(card.dev, 0);
        EXPECT_THAT(
            take_log(),
            testing::AllOf(testing::StartsWith("__ei_tx_timeout: eth0: Tx timed out, " + reason),
                           testing::EndsWith(", t=210\n")));
        EXPECT_EQ(card.ei.interface_num, transceiver) << reason;
        EXPECT_EQ(card.resets, 1);
        EXPECT_EQ(card.stats.tx_errors, 1U);
        EXPECT_THAT(state_of(card), ElementsAre(0, 0, 0, -1, 0));

        card.send(frame_of(300));
        EXPECT_THAT(card.chip.started, ElementsAre(frame_of(100), frame_of(300)));
    }
}

}  // namespace
