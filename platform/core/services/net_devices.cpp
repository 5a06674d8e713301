#include "base/c_library.h"
#include "base/format.h"
#include "core/panic.h"
#include "core/services/chain.h"
#include "core/services/network.h"

namespace {

net_device* devices;

void number_device(net_device* dev) {
    constexpr std::string_view placeholder = "%d";
    const std::string_view pattern = dev->name;
    if (!pattern.ends_with(placeholder))
        return;
    const auto stem_length = static_cast<int>(pattern.size() - placeholder.size());
    char name[sizeof dev->name];
    int number = 0;
    do
        format_into(name, sizeof name, "%.*s%d", stem_length, dev->name, number++);
    while (device_named(name));
    memcpy(dev->name, name, sizeof name);
}

int allocate_counters(net_device* dev) {
    if (dev->pcpu_stat_type == NETDEV_PCPU_STAT_NONE)
        return 0;
    dev->lstats = static_cast<pcpu_lstats*>(kzalloc(per_cpu_offset_of(possible_cpus)));
    return dev->lstats ? 0 : errors::no_memory;
}

}  // namespace

net_device* alloc_netdev_mqs(int private_size, const char* name, name_origin /*origin*/,
                             void (*setup)(net_device*), unsigned transmit_queues,
                             unsigned receive_queues) {
    if (transmit_queues != 1 || receive_queues != 1)
        panic("a device has one queue each way");
    auto* dev = static_cast<net_device*>(kzalloc(sizeof(net_device) + private_size));
    if (!dev)
        return nullptr;
    format_into(dev->name, sizeof dev->name, "%s", name);
    setup(dev);
    return dev;
}

void free_netdev(net_device* dev) {
    if (device_named(dev->name) == dev)
        panic("a registered device is freed");
    kfree(dev->lstats);
    kfree(dev);
}

int register_netdevice(net_device* dev) {
    assert_rtnl_is_held();
    number_device(dev);
    if (device_named(dev->name))
        return errors::exists;
    if (const auto init = dev->netdev_ops->ndo_init)
        if (const int error = init(dev))
            return error;
    if (const int error = allocate_counters(dev))
        return error;
    chain_append<&net_device::next>(devices, dev);
    return 0;
}

void unregister_netdevice(net_device* dev) {
    assert_rtnl_is_held();
    close_device(dev);
    chain_remove<&net_device::next>(devices, dev);
    if (dev->needs_free_netdev)
        free_netdev(dev);
}

net_device* first_device() {
    return devices;
}

net_device* device_named(std::string_view name) {
    return chain_find<&net_device::next>(devices,
                                         [&](const net_device& dev) { return dev.name == name; });
}

int open_device(net_device* dev) {
    const net_device_ops& ops = *dev->netdev_ops;
    if (netif_running(dev))
        return 0;
    if (const int error = ops.ndo_validate_addr(dev))
        return error;

    dev->state |= mask_of(__LINK_STATE_START);
    const int error = ops.ndo_open ? ops.ndo_open(dev) : 0;
    if (error)
        dev->state &= ~mask_of(__LINK_STATE_START);
    return error;
}

void close_device(net_device* dev) {
    if (!netif_running(dev))
        return;
    dev->state &= ~mask_of(__LINK_STATE_START);
    if (const auto stop = dev->netdev_ops->ndo_stop)
        stop(dev);
}

rtnl_link_stats64 statistics_of(net_device* dev) {
    const net_device_ops& ops = *dev->netdev_ops;
    if (ops.ndo_get_stats64) {
        rtnl_link_stats64 stats{};
        ops.ndo_get_stats64(dev, &stats);
        return stats;
    }
    const net_device_stats& stats = *ops.ndo_get_stats(dev);
    return {stats.rx_packets, stats.rx_bytes, stats.rx_errors, stats.multicast,
            stats.tx_packets, stats.tx_bytes, stats.tx_errors};
}

void dev_lstats_read(net_device* dev, u64* packets, u64* bytes) {
    *packets = 0;
    *bytes = 0;
    for (const pcpu_lstats& counters : std::span(dev->lstats, possible_cpus)) {
        *packets += counters.packets;
        *bytes += counters.bytes;
    }
}

void netif_tx_wake_queue(netdev_queue* queue) {
    __atomic_fetch_and(&queue->state, ~mask_of(__QUEUE_STATE_DRV_XOFF), __ATOMIC_SEQ_CST);
}

void netif_carrier_on(net_device* dev) {
    dev->state &= ~mask_of(__LINK_STATE_NOCARRIER);
}

void netif_carrier_off(net_device* dev) {
    dev->state |= mask_of(__LINK_STATE_NOCARRIER);
}

unsigned long dev_trans_start(net_device* dev) {
    return dev->_tx->trans_start;
}

void dev_addr_mod(net_device* dev, unsigned offset, const void* bytes, size_t size) {
    memcpy(&dev->dev_addr[offset], bytes, size);
}

int ethtool_op_get_ts_info(net_device* /*dev*/, ethtool_ts_info* /*info*/) {
    return errors::not_supported;
}
