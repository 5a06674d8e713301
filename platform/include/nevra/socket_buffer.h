// The buffer that carries one frame.
#pragma once

#include "nevra/memory.h"

struct net_device;
struct skb_shared_hwtstamps;

inline constexpr u8 SKBTX_SW_TSTAMP = 0x02;
inline constexpr u8 SKBTX_BPF = 0x80;

enum skb_drop_reason : int { SKB_CONSUMED = 1 };

struct skb_shared_info {
    u8 tx_flags;
};

struct sk_buff {
    net_device* dev;
    u8* data;
    u8* tail;
    u8* end;
    unsigned len;
    u16 protocol;  // Big-endian.
    skb_shared_info shared_info;
};

extern "C" {
sk_buff* __netdev_alloc_skb(net_device* dev, unsigned size, gfp_t flags);
// Extends the data, and returns the new part.
u8* skb_put(sk_buff* skb, unsigned length);
void consume_skb(sk_buff* skb);
void dev_kfree_skb_any_reason(sk_buff* skb, skb_drop_reason reason);

void skb_clone_tx_timestamp(sk_buff* skb);
void skb_tstamp_tx(sk_buff* skb, skb_shared_hwtstamps* hardware_stamps);
// True if it took the frame, to deliver it later.
bool skb_defer_rx_timestamp(sk_buff* skb);
}

// Leaves headroom in an empty buffer.
inline void skb_reserve(sk_buff* skb, unsigned length) {
    skb->data += length;
    skb->tail += length;
}

// Every driver calls this for each frame that it sends.
inline void skb_tx_timestamp(sk_buff* skb) {
    skb_clone_tx_timestamp(skb);
    if (skb->shared_info.tx_flags & (SKBTX_SW_TSTAMP | SKBTX_BPF))
        skb_tstamp_tx(skb, nullptr);
}
