// What the library's files share. Each routine here needs `page_lock` held or a quiet device, and
// leaves page 0 selected.
#pragma once

#include "8390.h"
#include "nevra/log.h"
#include "registers.h"

// Users switch debug lines on by these names, so they do not follow our files and functions.
#define EI_DEBUG(function, dev, ...)                                                               \
    NETDEV_DEBUG("drivers/net/ethernet/8390/lib8390", function, dev, __VA_ARGS__)

inline bool logs(net_device* dev, message_class messages) {
    return ei_device_of(dev).msg_enable & mask_of(messages);
}

void __NS8390_init(net_device* dev, int startp);
void do_set_multicast_list(net_device* dev);

// The steps of the interrupt service. Each acknowledges the events that it deals with.
void ei_receive(net_device* dev);
void ei_rx_overrun(net_device* dev);
void ei_tx_intr(net_device* dev);
void ei_tx_fault(net_device* dev);
