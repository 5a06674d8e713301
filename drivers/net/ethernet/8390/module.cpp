// The module "8390": its parameter, its exports, and the allocation of a device.

#include "nevra/module.h"

#include "lib8390.h"
#include "nevra/ethernet.h"

namespace {

int msg_enable;
int version_printed;

constexpr char version[] = "8390: core driver for boards with the National Semiconductor 8390\n";

// A level enables that many classes, from the lowest.
u32 message_classes_for(int level) {
    using enum message_class;
    constexpr int highest_level = 31;
    if (level < 0 || level > highest_level)
        return mask_of(DRV, PROBE, RX_ERR, TX_ERR);
    return (u32{1} << level) - 1;
}

void ethdev_setup(net_device* dev) {
    ei_device& ei = ei_device_of(dev);
    ether_setup(dev);
    spin_lock_init(ei.page_lock);
    ei.msg_enable = message_classes_for(msg_enable);
    if (logs(dev, message_class::DRV) && version_printed++ == 0)
        _printk(LEVEL_INFO "%s", version);
}

int ns8390_module_init() {
    return 0;
}

void ns8390_module_exit() {}

}  // namespace

constexpr net_device_ops ei_netdev_ops{
    .ndo_open = ei_open,
    .ndo_stop = ei_close,
    .ndo_start_xmit = ei_start_xmit,
    .ndo_set_rx_mode = ei_set_multicast_list,
    .ndo_set_mac_address = eth_mac_addr,
    .ndo_validate_addr = eth_validate_addr,
    .ndo_tx_timeout = ei_tx_timeout,
    .ndo_get_stats = ei_get_stats,
    .ndo_poll_controller = ei_poll,
};

net_device* __alloc_ei_netdev(int size) {
    net_device* dev = alloc_netdev_mqs(sizeof(ei_device) + size, "eth%d", name_origin::unknown,
                                       ethdev_setup, /*transmit_queues=*/1, /*receive_queues=*/1);
    if (dev)
        dev->netdev_ops = &ei_netdev_ops;
    return dev;
}

EXPORT_SYMBOL(NS8390_init);
EXPORT_SYMBOL(__alloc_ei_netdev);
EXPORT_SYMBOL(ei_open);
EXPORT_SYMBOL(ei_close);
EXPORT_SYMBOL(ei_start_xmit);
EXPORT_SYMBOL(ei_tx_timeout);
EXPORT_SYMBOL(ei_get_stats);
EXPORT_SYMBOL(ei_set_multicast_list);
EXPORT_SYMBOL(ei_interrupt);
EXPORT_SYMBOL(ei_poll);
EXPORT_SYMBOL(ei_netdev_ops);

MODULE_ENTRY_POINTS(ns8390_module_init, ns8390_module_exit);
MODULE_INT_PARAMETER(msg_enable, 0444, "Debug message level (see nevra/netdevice.h for bitmap)");
MODULE_INFO(description, "National Semiconductor 8390 core driver");
MODULE_INFO(depends, "");
