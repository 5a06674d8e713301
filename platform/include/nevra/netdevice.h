// Network devices.
#pragma once

#include <array>

#include "nevra/locks.h"
#include "nevra/socket_buffer.h"
#include "nevra/timing.h"

struct ethtool_ts_info;
struct rtnl_link_ops;

using mac_address = std::array<u8, 6>;

// The bits of a driver's `msg_enable`.
enum class message_class : unsigned {
    DRV = 0,
    PROBE = 1,
    RX_ERR = 6,
    TX_ERR = 7,
    TX_QUEUED = 8,
    INTR = 9,
    RX_STATUS = 11,
};

enum netdev_feature_bit : unsigned {
    NETIF_F_SG_BIT = 0,
    NETIF_F_HW_CSUM_BIT = 3,
    NETIF_F_HIGHDMA_BIT = 5,
    NETIF_F_FRAGLIST_BIT = 6,
    NETIF_F_TSO_BIT = 16,
    NETIF_F_TSO_ECN_BIT = 18,
    NETIF_F_TSO_MANGLEID_BIT = 19,
    NETIF_F_TSO6_BIT = 20,
    NETIF_F_GSO_GRE_BIT = 22,
    NETIF_F_GSO_GRE_CSUM_BIT = 23,
    NETIF_F_GSO_IPXIP4_BIT = 24,
    NETIF_F_GSO_IPXIP6_BIT = 25,
    NETIF_F_GSO_UDP_TUNNEL_BIT = 26,
    NETIF_F_GSO_UDP_TUNNEL_CSUM_BIT = 27,
    NETIF_F_GSO_SCTP_BIT = 30,
    NETIF_F_GSO_UDP_L4_BIT = 33,
    NETIF_F_GSO_FRAGLIST_BIT = 34,
    NETIF_F_GSO_ACCECN_BIT = 35,
};

// The mask with these bits set.
constexpr u64 mask_of(auto... bits) {
    return ((u64{1} << static_cast<unsigned>(bits)) | ...);
}

// In `flags`.
inline constexpr unsigned IFF_NOARP = 0x80;
inline constexpr unsigned IFF_PROMISC = 0x100;
inline constexpr unsigned IFF_ALLMULTI = 0x200;
inline constexpr unsigned IFF_MULTICAST = 0x1000;

// In `priv_flags`.
inline constexpr unsigned IFF_LIVE_ADDR_CHANGE = 0x8000;
inline constexpr unsigned IFF_NO_QUEUE = 0x80000;

enum link_state_bit : unsigned { __LINK_STATE_START = 0, __LINK_STATE_NOCARRIER = 1 };
enum queue_state_bit : unsigned { __QUEUE_STATE_DRV_XOFF = 0 };

enum netdev_tx_t : int { NETDEV_TX_OK = 0, NETDEV_TX_BUSY = 0x10 };
enum netdev_stat_type : u8 { NETDEV_PCPU_STAT_NONE = 0, NETDEV_PCPU_STAT_LSTATS = 1 };
enum class name_origin : u8 { unknown = 0, enumerated = 1 };
enum class address_origin : u8 { permanent = 0, random = 1 };

struct net_device_stats {
    unsigned long rx_packets, rx_bytes, rx_errors, rx_dropped, multicast;
    unsigned long rx_length_errors, rx_over_errors, rx_crc_errors, rx_frame_errors;
    unsigned long rx_fifo_errors, rx_missed_errors;
    unsigned long tx_packets, tx_bytes, tx_errors, collisions;
    unsigned long tx_aborted_errors, tx_carrier_errors, tx_fifo_errors;
    unsigned long tx_heartbeat_errors, tx_window_errors;
};

struct rtnl_link_stats64 {
    u64 rx_packets, rx_bytes, rx_errors, multicast;
    u64 tx_packets, tx_bytes, tx_errors;
};

struct pcpu_lstats {
    u64 packets;
    u64 bytes;
    u32 sync;  // For processors that cannot read 64 bits at once.
};

struct netdev_queue {
    unsigned long state;
    unsigned long trans_start;
};

struct address_list {
    std::array<mac_address, 8> entries;
    size_t count;

    const mac_address* begin() const { return entries.data(); }
    const mac_address* end() const { return begin() + count; }
    bool empty() const { return count == 0; }
};

struct net_device_ops {
    int (*ndo_init)(net_device* dev);
    int (*ndo_open)(net_device* dev);
    int (*ndo_stop)(net_device* dev);
    netdev_tx_t (*ndo_start_xmit)(sk_buff* skb, net_device* dev);
    void (*ndo_set_rx_mode)(net_device* dev);
    int (*ndo_set_mac_address)(net_device* dev, const mac_address* address);
    int (*ndo_validate_addr)(net_device* dev);
    void (*ndo_tx_timeout)(net_device* dev, unsigned txqueue);
    void (*ndo_get_stats64)(net_device* dev, rtnl_link_stats64* stats);
    net_device_stats* (*ndo_get_stats)(net_device* dev);
    void (*ndo_poll_controller)(net_device* dev);
    int (*ndo_change_carrier)(net_device* dev, bool new_carrier);
};

struct ethtool_ops {
    int (*get_ts_info)(net_device* dev, ethtool_ts_info* info);
};

// The driver's private area follows.
struct net_device {
    char name[16];
    net_device* next;

    const net_device_ops* netdev_ops;
    const struct ethtool_ops* ethtool_ops;
    const struct rtnl_link_ops* rtnl_link_ops;

    unsigned long state;
    unsigned flags;
    unsigned priv_flags;
    u64 features;
    u64 hw_features;
    u64 hw_enc_features;
    unsigned min_mtu;
    unsigned max_mtu;
    bool lltx;
    bool needs_free_netdev;
    bool request_ops_lock;

    mac_address dev_addr;
    address_origin addr_assign_type;
    address_list mc;

    unsigned long base_addr;
    int irq;

    netdev_queue _tx[1];
    int watchdog_timeo;
    lock_class_key* qdisc_tx_busylock;

    net_device_stats stats;
    netdev_stat_type pcpu_stat_type;
    pcpu_lstats* lstats;  // A per-CPU pointer.
};

extern "C" {
// Registration replaces a "%d" in `name` by the lowest free number.
net_device* alloc_netdev_mqs(int private_size, const char* name, name_origin origin,
                             void (*setup)(net_device*), unsigned transmit_queues,
                             unsigned receive_queues);
void free_netdev(net_device* dev);

// Both need the routing-netlink lock.
int register_netdevice(net_device* dev);
void unregister_netdevice(net_device* dev);

int netif_rx(sk_buff* skb);
void netif_tx_wake_queue(netdev_queue* queue);
void netif_carrier_on(net_device* dev);
void netif_carrier_off(net_device* dev);

unsigned long dev_trans_start(net_device* dev);
void dev_addr_mod(net_device* dev, unsigned offset, const void* bytes, size_t size);
void dev_lstats_read(net_device* dev, u64* packets, u64* bytes);
int ethtool_op_get_ts_info(net_device* dev, ethtool_ts_info* info);
}

inline void* netdev_priv(net_device* dev) {
    return dev + 1;
}

inline bool netif_running(const net_device* dev) {
    return dev->state & mask_of(__LINK_STATE_START);
}

inline void netif_start_queue(net_device* dev) {
    __atomic_fetch_and(&dev->_tx->state, ~mask_of(__QUEUE_STATE_DRV_XOFF), __ATOMIC_SEQ_CST);
}

// The time comes first, or the watchdog could find a stopped queue with a stale one.
inline void netif_stop_queue(net_device* dev) {
    dev->_tx->trans_start = jiffies;
    __atomic_fetch_or(&dev->_tx->state, mask_of(__QUEUE_STATE_DRV_XOFF), __ATOMIC_SEQ_CST);
}

inline void netif_wake_queue(net_device* dev) {
    netif_tx_wake_queue(dev->_tx);
}

inline bool netif_queue_stopped(const net_device* dev) {
    return __atomic_load_n(&dev->_tx->state, __ATOMIC_SEQ_CST) & mask_of(__QUEUE_STATE_DRV_XOFF);
}

// A store that would change nothing is left out, to keep the cache line shared.
inline void netif_trans_update(net_device* dev) {
    if (const unsigned long now = jiffies; dev->_tx->trans_start != now)
        dev->_tx->trans_start = now;
}
