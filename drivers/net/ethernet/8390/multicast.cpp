// Which frames the chip accepts: its 64-bit hash filter and its receive configuration.

#include "lib8390.h"
#include "nevra/library.h"

namespace {

using hash_filter = decltype(ei_device::mcfilter);

// The chip takes the top six bits of the CRC. Ours is reflected, so they are in its lowest byte.
unsigned hash_of(const mac_address& address) {
    constexpr unsigned hash_bits = 6;
    const u32 crc = crc32_le(~u32{0}, address.data(), address.size());
    return byte_rev_table[static_cast<u8>(crc)] >> (8 - hash_bits);
}

hash_filter filter_for(const net_device* dev) {
    hash_filter filter{};
    if (dev->flags & (IFF_PROMISC | IFF_ALLMULTI)) {
        filter.fill(0xff);
        return filter;
    }
    for (const mac_address& group : dev->mc) {
        const unsigned hash = hash_of(group);
        filter[hash / 8] |= 1 << hash % 8;
    }
    return filter;
}

u8 rx_config_for(const net_device* dev) {
    using namespace rx_config;
    if (dev->flags & IFF_PROMISC)
        return broadcast | multicast | promiscuous;
    if ((dev->flags & IFF_ALLMULTI) || !dev->mc.empty())
        return broadcast | multicast;
    return broadcast;
}

void load_filter(ei_chip chip, const hash_filter& filter) {
    chip.write(reg_command, command::page1);
    for (size_t i = 0; i < filter.size(); ++i)
        chip.write(byte_of(reg_mcast_filter, i), filter[i]);
    chip.write(reg_command, command::page0);
}

}  // namespace

void do_set_multicast_list(net_device* dev) {
    const ei_chip chip(dev);
    ei_device& ei = ei_device_of(dev);
    ei.mcfilter = filter_for(dev);

    // No frame may be judged by a filter that is half written.
    if (netif_running(dev))
        chip.write(reg_rx_config, rx_config::broadcast);
    load_filter(chip, ei.mcfilter);
    chip.write(reg_rx_config, rx_config_for(dev));
}

void ei_set_multicast_list(net_device* dev) {
    const irqsave_lock lock(ei_device_of(dev).page_lock);
    do_set_multicast_list(dev);
}
