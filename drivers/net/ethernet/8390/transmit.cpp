// Sending through two buffers: while the chip sends one, the next frame is copied into the other.

#include <span>

#include "lib8390.h"
#include "nevra/ethernet.h"

namespace {

// The chip gives a frame up after this many.
constexpr unsigned collisions_of_an_abort = 16;

struct tx_buffer {
    s16 number;
    s16& state;
    int page;

    // The values of `lasttx`.
    s16 started_at_once() const { return -number; }
    s16 started_after_waiting() const { return number; }
    // 10 or 20: the other buffer finished, and nothing waited in this one. The factor only sets it
    // apart from the two above, for whoever reads a message.
    s16 found_empty() const { return 10 * number; }
};

tx_buffer first_buffer(ei_device& ei) {
    return {1, ei.tx1, ei.tx_start_page};
}

tx_buffer second_buffer(ei_device& ei) {
    return {2, ei.tx2, ei.tx_start_page + int{ei_tx_buffer_pages}};
}

void trigger_send(net_device* dev, unsigned length, int start_page) {
    const ei_chip chip(dev);
    chip.write(reg_command, command::page0);
    if (chip.is_transmitting()) {
        netdev_warn(dev, "trigger_send() called with the transmitter busy\n");
        return;
    }
    chip.write_pair(reg_tx_len_lo, reg_tx_len_hi, length);
    chip.write(reg_tx_page, start_page);
    chip.write(reg_command, command::start | command::transmit | command::page0);
}

void start_buffer(net_device* dev, tx_buffer buffer) {
    ei_device_of(dev).txing = true;
    trigger_send(dev, buffer.state, buffer.page);
    buffer.state = ei_tx_sending;
}

void fill_buffer(net_device* dev, tx_buffer buffer, std::span<const u8> frame) {
    ei_device& ei = ei_device_of(dev);
    buffer.state = static_cast<s16>(frame.size());
    ei.block_output(dev, static_cast<int>(frame.size()), frame.data(), buffer.page);
    if (ei.txing) {
        ++ei.txqueue;
        return;
    }
    start_buffer(dev, buffer);
    ei.lasttx = buffer.started_at_once();
}

bool fill_free_buffer(net_device* dev, std::span<const u8> frame) {
    ei_device& ei = ei_device_of(dev);
    const bool logs_queueing = logs(dev, message_class::TX_QUEUED);
    if (ei.tx1 == ei_tx_free) {
        if (logs_queueing && ei.tx2 > 0)
            EI_DEBUG("__ei_start_xmit", dev, "idle transmitter tx2=%d, lasttx=%d, txing=%d\n",
                     ei.tx2, ei.lasttx, ei.txing);
        fill_buffer(dev, first_buffer(ei), frame);
        return true;
    }
    if (ei.tx2 == ei_tx_free) {
        if (logs_queueing && ei.tx1 > 0)
            EI_DEBUG("__ei_start_xmit", dev, "idle transmitter, tx1=%d, lasttx=%d, txing=%d\n",
                     ei.tx1, ei.lasttx, ei.txing);
        fill_buffer(dev, second_buffer(ei), frame);
        return true;
    }
    if (logs(dev, message_class::TX_ERR))
        EI_DEBUG("__ei_start_xmit", dev, "No Tx buffers free! tx1=%d tx2=%d last=%d\n", ei.tx1,
                 ei.tx2, ei.lasttx);
    return false;
}

void mask_chip(net_device* dev) {
    const irqsave_lock lock(ei_device_of(dev).page_lock);
    ei_chip(dev).write(reg_irq_mask, event::none);
}

// The copy is slow, so it holds off only this device's line and not all interrupts. The chip is
// masked first, so that it raises nothing while its line is off.
bool hand_to_card(net_device* dev, std::span<const u8> frame) {
    ei_device& ei = ei_device_of(dev);
    mask_chip(dev);
    const disabled_line line(dev->irq);
    const plain_lock lock(ei.page_lock);
    ei.irqlock = true;

    const bool taken = fill_free_buffer(dev, frame);
    if (ei.tx1 != ei_tx_free && ei.tx2 != ei_tx_free)
        netif_stop_queue(dev);
    else
        netif_start_queue(dev);

    ei.irqlock = false;
    ei_chip(dev).write(reg_irq_mask, event::serviced);
    return taken;
}

bool was_started_last(const ei_device& ei, tx_buffer buffer) {
    return ei.lasttx == buffer.started_at_once() || ei.lasttx == buffer.started_after_waiting();
}

void change_buffers(net_device* dev, tx_buffer finished, tx_buffer other) {
    ei_device& ei = ei_device_of(dev);
    finished.state = ei_tx_free;
    if (other.state > 0) {
        start_buffer(dev, other);
        netif_trans_update(dev);
        ei.lasttx = other.started_after_waiting();
    } else {
        ei.txing = false;
        ei.lasttx = other.found_empty();
    }
}

void release_finished_buffer(net_device* dev) {
    ei_device& ei = ei_device_of(dev);
    const tx_buffer first = first_buffer(ei);
    const tx_buffer second = second_buffer(ei);
    if (ei.tx1 < 0) {
        if (!was_started_last(ei, first))
            _printk(LEVEL_ERROR "%s: bogus last_tx_buffer %d, tx1=%d\n", ei.name, ei.lasttx,
                    ei.tx1);
        change_buffers(dev, first, second);
    } else if (ei.tx2 < 0) {
        if (!was_started_last(ei, second))
            _printk(LEVEL_ERROR "%s: bogus last_tx_buffer %d, tx2=%d\n", ei.name, ei.lasttx,
                    ei.tx2);
        change_buffers(dev, second, first);
    }
}

void count_failure(net_device_stats& stats, u8 status) {
    ++stats.tx_errors;
    if (status & tx_status::aborted) {
        ++stats.tx_aborted_errors;
        stats.collisions += collisions_of_an_abort;
    }
    if (status & tx_status::carrier_lost)
        ++stats.tx_carrier_errors;
    if (status & tx_status::fifo_underrun)
        ++stats.tx_fifo_errors;
    if (status & tx_status::no_heartbeat)
        ++stats.tx_heartbeat_errors;
    if (status & tx_status::late_collision)
        ++stats.tx_window_errors;
}

struct stall {
    u8 status;
    u8 events;

    const char* likely_cause() const {
        if (status & tx_status::aborted)
            return "excess collisions.";
        return events != event::none ? "lost interrupt?" : "cable problem?";
    }
};

stall examine_stall(net_device* dev) {
    const ei_chip chip(dev);
    const irqsave_lock lock(ei_device_of(dev).page_lock);
    return {.status = chip.read(TSR), .events = chip.read(ISR)};
}

void reset_card(net_device* dev) {
    ei_device& ei = ei_device_of(dev);
    const disabled_line line(dev->irq);
    const plain_lock lock(ei.page_lock);
    ei.reset_8390(dev);
    __NS8390_init(dev, /*startp=*/1);
}

}  // namespace

netdev_tx_t ei_start_xmit(sk_buff* skb, net_device* dev) {
    std::span<const u8> frame(skb->data, skb->len);
    std::array<u8, shortest_frame> padded;
    if (frame.size() < padded.size()) {
        padded = {};
        __builtin_memcpy(padded.data(), frame.data(), frame.size());
        frame = padded;
    }

    if (!hand_to_card(dev, frame)) {
        ++dev->stats.tx_errors;
        return NETDEV_TX_BUSY;
    }
    skb_tx_timestamp(skb);
    dev_kfree_skb_any_reason(skb, SKB_CONSUMED);
    dev->stats.tx_bytes += frame.size();
    return NETDEV_TX_OK;
}

void ei_tx_intr(net_device* dev) {
    const ei_chip chip(dev);
    const u8 status = chip.read(TSR);
    chip.acknowledge(event::sent);
    --ei_device_of(dev).txqueue;
    release_finished_buffer(dev);

    if (status & tx_status::collided)
        ++dev->stats.collisions;
    if (status & tx_status::sent)
        ++dev->stats.tx_packets;
    else
        count_failure(dev->stats, status);
    netif_wake_queue(dev);
}

void ei_tx_fault(net_device* dev) {
    const ei_chip chip(dev);
    const u8 status = chip.read(TSR);
    chip.acknowledge(event::transmit_error);

    // Only these two end the transmission; after the others the chip still has the buffer.
    if (status & (tx_status::aborted | tx_status::fifo_underrun))
        ei_tx_intr(dev);
    else
        count_failure(dev->stats, status);
}

void ei_tx_timeout(net_device* dev, unsigned /*txqueue*/) {
    const unsigned long now = jiffies;
    const int ticks = static_cast<int>(now - dev_trans_start(dev));
    ++dev->stats.tx_errors;

    const stall seen = examine_stall(dev);
    EI_DEBUG("__ei_tx_timeout", dev, "Tx timed out, %s TSR=%#2x, ISR=%#2x, t=%d\n",
             seen.likely_cause(), seen.status, seen.events, ticks);

    // A card that has never got a frame out may have its cable on the other transceiver.
    if (seen.events == event::none && dev->stats.tx_packets == 0)
        ei_device_of(dev).interface_num ^= 1;

    reset_card(dev);
    netif_wake_queue(dev);
}
