// Virtual Ethernet devices that count and discard every frame sent to them.

#include "nevra/ethernet.h"
#include "nevra/library.h"
#include "nevra/link_kinds.h"
#include "nevra/module.h"

namespace {

int numdummies = 1;

lock_class_key qdisc_tx_busylock_key;

// A frame that goes nowhere needs no preparation, so the device accepts it in any shape.
constexpr u64 any_memory_layout =
    mask_of(NETIF_F_SG_BIT, NETIF_F_FRAGLIST_BIT, NETIF_F_HIGHDMA_BIT);
constexpr u64 any_checksum = mask_of(NETIF_F_HW_CSUM_BIT);
constexpr u64 any_segmentation = mask_of(
    NETIF_F_TSO_BIT, NETIF_F_TSO_ECN_BIT, NETIF_F_TSO_MANGLEID_BIT, NETIF_F_TSO6_BIT,
    NETIF_F_GSO_SCTP_BIT, NETIF_F_GSO_UDP_L4_BIT, NETIF_F_GSO_FRAGLIST_BIT, NETIF_F_GSO_ACCECN_BIT);
constexpr u64 any_tunnel =
    mask_of(NETIF_F_GSO_GRE_BIT, NETIF_F_GSO_GRE_CSUM_BIT, NETIF_F_GSO_IPXIP4_BIT,
            NETIF_F_GSO_IPXIP6_BIT, NETIF_F_GSO_UDP_TUNNEL_BIT, NETIF_F_GSO_UDP_TUNNEL_CSUM_BIT);

int dummy_dev_init(net_device* dev) {
    dev->pcpu_stat_type = NETDEV_PCPU_STAT_LSTATS;
    dev->qdisc_tx_busylock = &qdisc_tx_busylock_key;
    return 0;
}

// Runs on several processors at once, without a lock: each counts in a record of its own.
netdev_tx_t dummy_xmit(sk_buff* skb, net_device* dev) {
    pcpu_lstats* counters = this_cpu_ptr(dev->lstats);
    counters->bytes += skb->len;
    ++counters->packets;

    skb_tx_timestamp(skb);
    consume_skb(skb);
    return NETDEV_TX_OK;
}

// Nothing is ever received, so there is no filter to set.
void set_multicast_list(net_device* /*dev*/) {}

void dummy_get_stats64(net_device* dev, rtnl_link_stats64* stats) {
    dev_lstats_read(dev, &stats->tx_packets, &stats->tx_bytes);
}

int dummy_change_carrier(net_device* dev, bool new_carrier) {
    if (new_carrier)
        netif_carrier_on(dev);
    else
        netif_carrier_off(dev);
    return 0;
}

constexpr net_device_ops dummy_netdev_ops{
    .ndo_init = dummy_dev_init,
    .ndo_start_xmit = dummy_xmit,
    .ndo_set_rx_mode = set_multicast_list,
    .ndo_set_mac_address = eth_mac_addr,
    .ndo_validate_addr = eth_validate_addr,
    .ndo_get_stats64 = dummy_get_stats64,
    .ndo_change_carrier = dummy_change_carrier,
};

constexpr ethtool_ops dummy_ethtool_ops{.get_ts_info = ethtool_op_get_ts_info};

void dummy_assign_random_address(net_device* dev) {
    mac_address address{};
    get_random_bytes(address.data(), address.size());
    address.front() = (address.front() & ~address_group_bit) | address_local_bit;
    dev_addr_mod(dev, 0, address.data(), address.size());
    dev->addr_assign_type = address_origin::random;
}

void dummy_setup(net_device* dev) {
    ether_setup(dev);

    dev->netdev_ops = &dummy_netdev_ops;
    dev->ethtool_ops = &dummy_ethtool_ops;
    dev->needs_free_netdev = true;
    dev->request_ops_lock = true;

    dev->flags = (dev->flags | IFF_NOARP) & ~IFF_MULTICAST;
    dev->priv_flags |= IFF_LIVE_ADDR_CHANGE | IFF_NO_QUEUE;
    dev->lltx = true;

    dev->features |= any_memory_layout | any_checksum | any_segmentation | any_tunnel;
    dev->hw_features |= dev->features;
    dev->hw_enc_features |= dev->features;

    dummy_assign_random_address(dev);
    dev->min_mtu = 0;
    dev->max_mtu = 0;
}

int dummy_validate(nlattr* tb[], nlattr* /*data*/[], netlink_ext_ack* /*extack*/) {
    const nlattr* address = tb[IFLA_ADDRESS];
    if (!address)
        return 0;
    if (address->nla_len != sizeof(nlattr) + sizeof(mac_address))
        return errors::invalid;
    if (!is_station_address(*static_cast<const mac_address*>(address->payload())))
        return errors::address_not_available;
    return 0;
}

[[gnu::section(".data.read_mostly")]] constinit rtnl_link_ops dummy_link_ops{
    .kind = "dummy",
    .setup = dummy_setup,
    .validate = dummy_validate,
};

int dummy_create_device() {
    net_device* dev = alloc_netdev_mqs(/*private_size=*/0, "dummy%d", name_origin::enumerated,
                                       dummy_setup, /*transmit_queues=*/1, /*receive_queues=*/1);
    if (!dev)
        return errors::no_memory;

    dev->rtnl_link_ops = &dummy_link_ops;
    if (const int result = register_netdevice(dev); result < 0) {
        free_netdev(dev);
        return result;
    }
    return 0;
}

int dummy_create_devices() {
    const rtnl_guard lock;
    int error = 0;
    for (int i = 0; i < numdummies && error == 0; ++i) {
        error = dummy_create_device();
        cond_resched();
    }
    return error;
}

// The core removes the kind's devices with it, whoever created them.
void dummy_cleanup_module() {
    rtnl_link_unregister(&dummy_link_ops);
}

int dummy_init_module() {
    if (const int result = rtnl_link_register(&dummy_link_ops); result < 0)
        return result;
    const int error = dummy_create_devices();
    if (error < 0)
        dummy_cleanup_module();
    return error;
}

}  // namespace

MODULE_ENTRY_POINTS(dummy_init_module, dummy_cleanup_module);
MODULE_INT_PARAMETER(numdummies, 0, "Number of dummy pseudo devices");
MODULE_INFO(description, "Dummy netdevice driver which discards all packets sent to it");
MODULE_INFO(alias, "rtnl-link-dummy");
MODULE_INFO(depends, "");
