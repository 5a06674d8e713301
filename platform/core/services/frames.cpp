// Socket buffers, and the Ethernet defaults.

#include <algorithm>

#include "base/memory.h"
#include "core/panic.h"
#include "core/services/network.h"
#include "nevra/ethernet.h"

void (*frame_listener)(const sk_buff& skb, std::span<const u8> frame);

sk_buff* __netdev_alloc_skb(net_device* dev, unsigned size, gfp_t /*flags*/) {
    auto* skb = static_cast<sk_buff*>(kzalloc(sizeof(sk_buff) + size));
    if (!skb)
        return nullptr;
    u8* room = reinterpret_cast<u8*>(skb + 1);
    *skb = {.dev = dev, .data = room, .tail = room, .end = room + size};
    return skb;
}

u8* skb_put(sk_buff* skb, unsigned length) {
    if (length > skb->end - skb->tail)
        panic("a socket buffer overflows");
    skb->len += length;
    skb->tail += length;
    return skb->tail - length;
}

void consume_skb(sk_buff* skb) {
    kfree(skb);
}

void dev_kfree_skb_any_reason(sk_buff* skb, skb_drop_reason /*reason*/) {
    kfree(skb);
}

sk_buff* make_frame(net_device* dev, std::span<const u8> frame) {
    sk_buff* skb = __netdev_alloc_skb(dev, frame.size(), gfp_t::atomic);
    if (skb)
        std::ranges::copy(frame, skb_put(skb, frame.size()));
    return skb;
}

int netif_rx(sk_buff* skb) {
    if (frame_listener)
        frame_listener(*skb, {skb->data - sizeof(ethernet_header), skb->tail});
    consume_skb(skb);
    return 0;
}

u16 eth_type_trans(sk_buff* skb, net_device* dev) {
    const auto header = load<ethernet_header>(skb->data);
    skb->dev = dev;
    skb->data += sizeof header;
    skb->len -= sizeof header;
    return header.protocol;
}

void ether_setup(net_device* dev) {
    dev->flags = IFF_MULTICAST;
    dev->min_mtu = 68;
    dev->max_mtu = 1500;
}

int eth_validate_addr(net_device* dev) {
    return is_station_address(dev->dev_addr) ? 0 : errors::address_not_available;
}

int eth_mac_addr(net_device* dev, const mac_address* address) {
    if (netif_running(dev) && !(dev->priv_flags & IFF_LIVE_ADDR_CHANGE))
        return errors::busy;
    if (!is_station_address(*address))
        return errors::address_not_available;
    dev->dev_addr = *address;
    return 0;
}
