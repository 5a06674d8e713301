// What all Ethernet devices have in common.
#pragma once

#include "nevra/netdevice.h"

// Without the checksum.
inline constexpr unsigned shortest_frame = 60;

// Bits of an address's first byte.
inline constexpr u8 address_group_bit = 0x01;
inline constexpr u8 address_local_bit = 0x02;

struct ethernet_header {
    mac_address destination;
    mac_address source;
    u16 protocol;  // Big-endian.
};
static_assert(sizeof(ethernet_header) == 14);

extern "C" {
void ether_setup(net_device* dev);
int eth_mac_addr(net_device* dev, const mac_address* address);
int eth_validate_addr(net_device* dev);
// Steps over the frame's header, and returns its protocol.
u16 eth_type_trans(sk_buff* skb, net_device* dev);
}

// Whether a device may have this address: it names no group, and is not all zero.
inline bool is_station_address(const mac_address& address) {
    u8 any_bits = 0;
    for (const u8 byte : address)
        any_bits |= byte;
    return any_bits != 0 && !(address.front() & address_group_bit);
}
