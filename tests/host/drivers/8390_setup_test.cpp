#include "8390_fixture.h"

namespace {

TEST(Lib8390Setup, ProgramsTheChipInOrder) {
    // clang-format off
    const write_list stopped = {
        {0x00, 0x21}, {0x0e, 0x48}, {0x0a, 0}, {0x0b, 0}, {0x0c, 0x20}, {0x0d, 0x02},
        {0x04, 0x40}, {0x01, 0x4c}, {0x03, 0x7f}, {0x02, 0x80}, {0x07, 0xff}, {0x0f, 0},
        {0x00, 0x61}, {1, 0x02}, {2, 0x11}, {3, 0x22}, {4, 0x33}, {5, 0x44}, {6, 0x55},
        {0x07, 0x4c}, {0x00, 0x21}};
    const write_list starting = {
        {0x07, 0xff}, {0x0f, 0x3f}, {0x00, 0x22}, {0x0d, 0}, {0x0c, 0x04}, {0x0c, 0x04},
        {0x00, 0x60}, {8, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0},
        {0x00, 0x20}, {0x0c, 0x04}};
    // clang-format on
    write_list started = stopped;
    started.insert(started.end(), starting.begin(), starting.end());

    sim::card card;
    EXPECT_EQ(std::exchange(card.chip.writes, {}), stopped);

    netif_stop_queue(card.dev);
    card.ei.irqlock = true;
    ASSERT_EQ(open_device(card.dev), 0);
    EXPECT_EQ(std::exchange(card.chip.writes, {}), started);
    EXPECT_FALSE(netif_queue_stopped(card.dev));
    EXPECT_FALSE(card.ei.irqlock);

    card.send(frame_of(60));
    card.chip.writes.clear();
    jiffies = 77;
    close_device(card.dev);
    EXPECT_EQ(card.chip.writes, stopped);
    EXPECT_TRUE(netif_queue_stopped(card.dev));
    EXPECT_EQ(dev_trans_start(card.dev), 77U);
    EXPECT_TRUE(card.ei.tx1 == 0 && !card.ei.txing);
}

TEST(Lib8390Setup, FollowsTheBoardsChoices) {
    struct {
        bool word16, bigendian;
        int watchdog;
        u8 data_config;
        int expected_watchdog;
    } cases[] = {
        {false, true, 0, 0x48, 200}, {true, false, -5, 0x49, 200}, {true, true, 1, 0x4b, 1}};
    for (const auto& [word16, bigendian, watchdog, data_config, expected_watchdog] : cases) {
        sim::card card;
        card.ei.word16 = word16;
        card.ei.bigendian = bigendian;
        card.dev->watchdog_timeo = watchdog;
        open_device(card.dev);
        EXPECT_EQ(card.chip.data_config, data_config);
        EXPECT_EQ(card.dev->watchdog_timeo, expected_watchdog);
    }
}

// Bit-fields have no offset that the compiler could check.
TEST(Lib8390Setup, KeepsEachFlagInTheBitWhereBoardsExpectIt) {
    constexpr size_t flags_offset = 0x48;
    const ei_device records[] = {{.open = 1},  {.word16 = 1},  {.bigendian = 1},
                                 {.txing = 1}, {.irqlock = 1}, {.dmaing = 1}};
    for (unsigned position = 0; const ei_device& record : records)
        EXPECT_EQ(reinterpret_cast<const u8*>(&record)[flags_offset] & 0x3f, 1 << position++);
}

TEST(Lib8390Setup, ReportsAddressBytesThatDoNotReadBack) {
    sim::card card;
    card.chip.stuck_address_bits = 0x01;
    card.initialise(false);
    EXPECT_EQ(take_log(), "");

    card.ei.msg_enable = mask_of(message_class::PROBE);
    card.initialise(false);
    EXPECT_EQ(take_log(), "error: eth0: Hw. address read/write mismap 0\n"
                          "error: eth0: Hw. address read/write mismap 2\n"
                          "error: eth0: Hw. address read/write mismap 4\n");
    EXPECT_EQ(card.chip.station_address, card.address);
}

TEST(Lib8390Setup, TurnsTheMessageLevelIntoAMaskAndPrintsTheBannerOnce) {
    struct {
        int level;
        u32 mask;
        bool banner;
    } cases[] = {{0, 0, false},    {-1, 0xc3, true},        {32, 0xc3, false},
                 {5, 0x1f, false}, {31, 0x7fffffff, false}, {0, 0, false}};
    for (const auto& [level, mask, banner] : cases) {
        sim::set_parameter("msg_enable", level);
        const sim::card card;
        EXPECT_EQ(card.ei.msg_enable, mask) << level;
        EXPECT_EQ(take_log().starts_with("info: 8390"), banner) << level;
    }
}

TEST(Lib8390Setup, AllocatesNothingWithoutMemory) {
    sim::core.allocations_before_failure = 0;
    EXPECT_EQ(__alloc_ei_netdev(0), nullptr);
}

TEST(Lib8390Multicast, BuildsTheFilterAndTheReceiveConfiguration) {
    using filter = std::array<u8, 8>;
    const filter all{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const mac_address hash31{0x01, 0x00, 0x5e, 0, 0, 0x01};
    const mac_address hash62{0x33, 0x33, 0, 0, 0, 0x01};
    const mac_address hash63{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    struct {
        unsigned flags;
        address_list groups;
        filter expected;
        u8 rx_config;
    } cases[] = {
        {IFF_ALLMULTI, {}, all, 0x0c},
        {0, {{hash31, hash62, hash63}, 3}, {0, 0, 0, 0x80, 0, 0, 0, 0xc0}, 0x0c},
        {IFF_PROMISC | IFF_ALLMULTI, {}, all, 0x1c},
        {0, {}, {}, 0x04},
        {IFF_PROMISC, {}, all, 0x1c},
    };
    open_card card;
    for (const auto& [flags, groups, expected, rx_config] : cases) {
        card.dev->flags = flags;
        card.dev->mc = groups;
        card.chip.writes.clear();
        card.dev->netdev_ops->ndo_set_rx_mode(card.dev);
        EXPECT_EQ(card.chip.multicast_filter, expected);
        EXPECT_EQ(card.chip.rx_config, rx_config);
        EXPECT_EQ(card.chip.writes.front(), (sim::register_write{0x0c, 0x04}));
    }

    close_device(card.dev);
    card.chip.writes.clear();
    ei_set_multicast_list(card.dev);
    EXPECT_EQ(card.chip.writes.front(), (sim::register_write{0x00, 0x60}));
}

}  // namespace
