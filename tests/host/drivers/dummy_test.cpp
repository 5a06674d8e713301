#include <latch>
#include <thread>

#include <gmock/gmock.h>

#include "nevra/ethernet.h"
#include "rigs/modules/simulated_core.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<std::string> device_names() {
    std::vector<std::string> names;
    for (const net_device* dev = first_device(); dev; dev = dev->next)
        names.emplace_back(dev->name);
    return names;
}

class Dummy : public testing::Test {
protected:
    Dummy() { sim::restart_core(); }

    int load(int devices) {
        sim::set_parameter("numdummies", devices);
        const int error = init_module();
        loaded_ = error == 0;
        return error;
    }

    void TearDown() override {
        if (loaded_)
            cleanup_module();
        EXPECT_THAT(device_names(), IsEmpty());
        EXPECT_EQ(sim::blocks_in_use, 0);
        EXPECT_EQ(create_link("dummy", "late"), errors::not_supported);
    }

private:
    bool loaded_ = false;
};

TEST_F(Dummy, SetsUpItsDevices) {
    sim::core.random_byte = 0xf1;
    ASSERT_EQ(load(2), 0);
    EXPECT_THAT(device_names(), ElementsAre("dummy0", "dummy1"));
    EXPECT_EQ(sim::core.yields, 2);

    net_device& dev = *device_named("dummy1");
    EXPECT_THAT(dev.dev_addr, ElementsAre(0xf2, 0xf1, 0xf1, 0xf1, 0xf1, 0xf1));
    EXPECT_EQ(dev.addr_assign_type, address_origin::random);
    EXPECT_THAT((std::array{dev.features, dev.hw_features, dev.hw_enc_features}),
                testing::Each(0xe4fdd0069));
    EXPECT_EQ(dev.flags, 0x80U);
    EXPECT_EQ(dev.priv_flags, 0x88000U);
    EXPECT_TRUE(dev.lltx && dev.request_ops_lock && dev.min_mtu == 0 && dev.max_mtu == 0);
    EXPECT_NE(dev.qdisc_tx_busylock, nullptr);
    EXPECT_EQ(dev.ethtool_ops->get_ts_info, ethtool_op_get_ts_info);

    for (const bool carrier : {false, true}) {
        EXPECT_EQ(dev.netdev_ops->ndo_change_carrier(&dev, carrier), 0);
        EXPECT_EQ(!(dev.state & mask_of(__LINK_STATE_NOCARRIER)), carrier);
    }
}

TEST_F(Dummy, CreatesLinksWithAStationAddressOnly) {
    ASSERT_EQ(load(-1), 0);
    struct {
        std::vector<u8> address;
        int result;
    } cases[] = {
        {{2, 0, 0, 0, 1}, -22},    {{2, 0, 0, 0, 0, 0, 1}, -22}, {{1, 0, 0x5e, 0, 0, 1}, -99},
        {{0, 0, 0, 0, 0, 0}, -99}, {{0, 0, 0, 0, 0, 1}, 0},
    };
    for (const auto& [address, result] : cases)
        EXPECT_EQ(create_link("dummy", "chosen", address), result);
    EXPECT_EQ(create_link("dummy", "random"), 0);
    EXPECT_THAT(device_names(), ElementsAre("chosen", "random"));
}

// Each device takes two allocations: the device, and its counters when it is registered.
TEST_F(Dummy, UndoesALoadThatFailsPartWay) {
    for (const int allocations : {4, 5}) {
        sim::restart_core();
        sim::core.allocations_before_failure = allocations;
        EXPECT_EQ(load(5), -12);
        EXPECT_EQ(sim::core.yields, 3);
        EXPECT_EQ(sim::blocks_in_use, 0);
    }
}

TEST_F(Dummy, LeavesAKindOfTheSameNameAlone) {
    rtnl_link_ops other{.kind = "dummy"};
    ASSERT_EQ(rtnl_link_register(&other), 0);
    EXPECT_EQ(load(1), errors::exists);
    EXPECT_EQ(sim::blocks_in_use, 0);
    rtnl_link_unregister(&other);
}

TEST_F(Dummy, StampsAFrameOnRequest) {
    ASSERT_EQ(load(1), 0);
    net_device* dev = first_device();
    for (const u8 flags : {0x00, 0x7d, 0x02, 0x80}) {
        sk_buff* skb = make_frame(dev, sim::frame(60));
        skb->shared_info.tx_flags = flags;
        EXPECT_EQ(dev->netdev_ops->ndo_start_xmit(skb, dev), NETDEV_TX_OK);
    }
    EXPECT_EQ(sim::cloned_for_stamps, 4);
    EXPECT_EQ(sim::core.software_stamps, 2);
}

TEST_F(Dummy, CountsEveryFrameSentFromSeveralProcessors) {
    constexpr u64 cpus = 4;
    constexpr u64 frames = 20'000;
    ASSERT_EQ(load(1), 0);
    net_device* dev = first_device();

    std::latch ready(cpus);
    std::vector<std::jthread> senders;
    for (unsigned cpu = 0; cpu < cpus; ++cpu)
        senders.emplace_back([&, cpu] {
            sim::this_cpu = cpu;
            const sim::frame bytes(60 + cpu);
            ready.arrive_and_wait();
            for (u64 i = 0; i < frames; ++i)
                dev->netdev_ops->ndo_start_xmit(make_frame(dev, bytes), dev);
        });
    senders.clear();

    rtnl_link_stats64 stats{.rx_packets = 9};
    dev->netdev_ops->ndo_get_stats64(dev, &stats);
    EXPECT_EQ(stats.tx_packets, cpus * frames);
    EXPECT_EQ(stats.tx_bytes, (60 + 61 + 62 + 63) * frames);
    EXPECT_EQ(stats.rx_packets, 9U);
    for (unsigned cpu = 0; cpu < cpus; ++cpu)
        EXPECT_EQ(dev->lstats[cpu].packets, frames);
}

}  // namespace
