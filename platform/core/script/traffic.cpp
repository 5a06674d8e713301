#include "core/script/traffic.h"

#include <algorithm>
#include <atomic>

#include "base/memory.h"
#include "core/modules/refusal.h"
#include "core/runtime/clock.h"
#include "core/services/network.h"
#include "nevra/ethernet.h"
#include "nevra/interrupts.h"

namespace {

constexpr unsigned longest_payload = 1500;
constexpr u16 experimental_protocol = __builtin_bswap16(0x88b5);

// What the smallest receive ring holds of the longest frames.
constexpr unsigned longest_burst = 6;

struct test_frame {
    // Zeros follow the frame, as they follow a short one on the wire.
    std::array<u8, sizeof(ethernet_header) + longest_payload> bytes{};
    size_t size;

    test_frame(const ethernet_header& header, unsigned payload_size, unsigned number)
        : size(sizeof header + payload_size) {
        store(bytes.data(), header);
        for (unsigned i = 0; i < payload_size; ++i)
            bytes[sizeof header + i] =
                static_cast<u8>(number + i * (number / 256 * 2 + 1) + i / 256);
    }

    std::span<const u8> as_sent() const { return {bytes.data(), size}; }
    std::span<const u8> as_received() const {
        return {bytes.data(), std::max<size_t>(size, shortest_frame)};
    }
};

constinit struct {
    ethernet_header header;
    const net_device* receiver;
    std::atomic<unsigned> arrived;
    std::atomic<unsigned> wrong;

    // The stride shares no factor with the number of lengths, so each length gets its turn.
    test_frame frame(unsigned number) const {
        constexpr unsigned stride = 577;
        return {header, number * stride % (longest_payload + 1), number};
    }
} exchange{};

void check_arrival(const sk_buff& skb, std::span<const u8> frame) {
    const test_frame expected = exchange.frame(exchange.arrived);
    if (skb.dev != exchange.receiver || skb.protocol != experimental_protocol ||
        !std::ranges::equal(frame, expected.as_received()))
        ++exchange.wrong;
    ++exchange.arrived;
}

bool transmit(net_device* dev, const test_frame& frame) {
    if (!netif_running(dev))
        return refuse("%s is down", dev->name);
    if (!wait_until([&] { return !netif_queue_stopped(dev); }))
        return refuse("the queue of %s stays stopped", dev->name);
    sk_buff* skb = make_frame(dev, frame.as_sent());
    if (!skb)
        return refuse("no memory for a frame");
    if (dev->netdev_ops->ndo_start_xmit(skb, dev) == NETDEV_TX_OK)
        return true;
    consume_skb(skb);
    return refuse("%s is busy though its queue runs", dev->name);
}

// An emulated card sends in no time. With its line held off for two frames, it fills both buffers.
bool send_in_pairs(net_device* from, unsigned first, unsigned end) {
    for (unsigned number = first; number < end; number += 2) {
        const disabled_line held_off(from->irq);
        if (!transmit(from, exchange.frame(number)) ||
            (number + 1 < end && !transmit(from, exchange.frame(number + 1))))
            return false;
    }
    return true;
}

// Likewise, frames gather in the receiver's ring only while its line is held off.
bool send_burst(net_device* from, net_device* to, unsigned first, unsigned end) {
    if (const disabled_line held_off(to->irq); !send_in_pairs(from, first, end))
        return false;
    return wait_until([&] { return exchange.arrived >= end; }) ||
           refuse("frame %u did not arrive", exchange.arrived.load());
}

bool send_in_bursts(net_device* from, net_device* to, unsigned count) {
    for (unsigned sent = 0, round = 0; sent < count; ++round) {
        const unsigned end = std::min(sent + 1 + round % longest_burst, count);
        if (!send_burst(from, to, sent, end))
            return false;
        sent = end;
    }
    return true;
}

}  // namespace

bool send_frames(net_device* from, const mac_address& destination, unsigned count) {
    const ethernet_header header{destination, from->dev_addr, experimental_protocol};
    for (unsigned number = 0; number < count; ++number)
        if (!transmit(from, {header, shortest_frame - sizeof header, number}))
            return false;
    return true;
}

bool exchange_frames(net_device* from, net_device* to, unsigned count) {
    if (from->irq == 0 || to->irq == 0)
        return refuse("an exchange needs two cards");
    exchange.header = {to->dev_addr, from->dev_addr, experimental_protocol};
    exchange.receiver = to;
    exchange.arrived = 0;
    exchange.wrong = 0;

    frame_listener = check_arrival;
    const bool all_arrived = send_in_bursts(from, to, count);
    frame_listener = nullptr;

    print("  crossed: frames %u wrong %u\n", exchange.arrived.load(), exchange.wrong.load());
    return all_arrived && exchange.wrong == 0;
}
