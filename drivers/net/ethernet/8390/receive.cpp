// The walk through the receive ring, and the recovery when the ring has overrun.

#include "lib8390.h"
#include "nevra/ethernet.h"

namespace {

// Bounds the time of one pass of the interrupt service.
constexpr int frames_per_walk = 9;

constexpr unsigned longest_frame = 1518;

// Puts what follows the Ethernet header on a 4-byte boundary.
constexpr unsigned headroom = 2;

// A stopped chip first finishes the frame that it is busy with, and does not say when it has.
constexpr unsigned stop_time_ms = 10;

u8 read_write_page(ei_chip chip) {
    chip.write(reg_command, command::page1);
    const u8 page = chip.read(reg_ring_write);
    chip.write(reg_command, command::page0);
    return page;
}

u8 first_unread_page(ei_chip chip, const ei_device& ei) {
    const u8 page = chip.read(reg_ring_read) + 1;
    return page < ei.stop_page ? page : ei.rx_start_page;
}

// Gives the chip back all the pages before this one.
void continue_at(ei_chip chip, ei_device& ei, u8 page) {
    ei.current_page = page;
    chip.write(reg_ring_read, page - 1);
}

void check_read_position(net_device* dev, u8 this_frame, u8 write_page) {
    // A card that has been pulled out reads as all ones.
    const bool card_is_gone = this_frame == 0 && write_page == 0xff;
    const u8 expected = ei_device_of(dev).current_page;
    if (logs(dev, message_class::RX_STATUS) && this_frame != expected && !card_is_gone)
        netdev_err(dev, "mismatched read page pointers %2x vs %2x\n", this_frame, expected);
}

// Whether the next frame begins where this one's length says: there or a page later, since the
// checksum is stored as well, and with or without a wrap of the ring.
bool is_consistent(const e8390_pkt_hdr& header, u8 this_frame, const ei_device& ei) {
    // Before the wrap is taken off, this can lie beyond page 0xff.
    const int next_frame = this_frame + 1 + header.count / int{ei_page_size};
    const int wrapped = next_frame - (ei.stop_page - ei.rx_start_page);
    return header.next == next_frame || header.next == next_frame + 1 || header.next == wrapped ||
           header.next == wrapped + 1;
}

u8 next_page_of(net_device* dev, const e8390_pkt_hdr& header) {
    const ei_device& ei = ei_device_of(dev);
    if (header.next >= ei.rx_start_page && header.next < ei.stop_page)
        return header.next;
    netdev_notice(dev, "next frame inconsistency, %#2x\n", header.next);
    return ei.rx_start_page;
}

bool has_valid_length(const e8390_pkt_hdr& header) {
    return header.count >= sizeof header + shortest_frame &&
           header.count <= sizeof header + longest_frame;
}

void count_bad_length(net_device* dev, const e8390_pkt_hdr& header) {
    if (logs(dev, message_class::RX_STATUS))
        EI_DEBUG("ei_receive", dev, "bogus packet size: %d, status=%#2x nxpg=%#2x\n", header.count,
                 header.status, header.next);
    ++dev->stats.rx_errors;
    ++dev->stats.rx_length_errors;
}

void count_bad_status(net_device* dev, const e8390_pkt_hdr& header) {
    if (logs(dev, message_class::RX_ERR))
        netdev_err(dev, "bogus packet: status=%#2x nxpg=%#2x size=%d\n", header.status, header.next,
                   header.count);
    ++dev->stats.rx_errors;
    if (header.status & rx_status::fifo_overrun)
        ++dev->stats.rx_fifo_errors;
}

// False without memory for the frame.
bool deliver_frame(net_device* dev, const e8390_pkt_hdr& header, u8 this_frame) {
    const int length = header.count - sizeof header;
    sk_buff* skb = __netdev_alloc_skb(dev, headroom + length, gfp_t::atomic);
    if (!skb) {
        if (logs(dev, message_class::RX_ERR))
            netdev_err(dev, "Couldn't allocate a sk_buff of size %d\n", length);
        ++dev->stats.rx_dropped;
        return false;
    }

    skb_reserve(skb, headroom);
    skb_put(skb, length);
    const u16 ring_offset = this_frame * ei_page_size + sizeof header;
    ei_device_of(dev).block_input(dev, length, skb, ring_offset);
    skb->protocol = eth_type_trans(skb, dev);
    if (!skb_defer_rx_timestamp(skb))
        netif_rx(skb);

    ++dev->stats.rx_packets;
    dev->stats.rx_bytes += length;
    if (header.status & rx_status::group_address)
        ++dev->stats.multicast;
    return true;
}

// Deals with the oldest frame in the ring. False when the walk cannot go on.
bool take_frame(net_device* dev, e8390_pkt_hdr& header) {
    const ei_chip chip(dev);
    ei_device& ei = ei_device_of(dev);

    const u8 write_page = read_write_page(chip);
    const u8 this_frame = first_unread_page(chip, ei);
    check_read_position(dev, this_frame, write_page);
    if (this_frame == write_page)
        return false;

    ei.get_8390_hdr(dev, &header, this_frame);
    if (!is_consistent(header, this_frame, ei)) {
        // Nothing else tells where the later frames begin, so they are lost as well.
        continue_at(chip, ei, write_page);
        ++dev->stats.rx_errors;
        return true;
    }

    if (!has_valid_length(header))
        count_bad_length(dev, header);
    else if ((header.status & rx_status::outcome) != rx_status::intact)
        count_bad_status(dev, header);
    else if (!deliver_frame(dev, header, this_frame))
        return false;  // The frame stays in the ring for the next interrupt.

    continue_at(chip, ei, next_page_of(dev, header));
    return true;
}

}  // namespace

void ei_receive(net_device* dev) {
    e8390_pkt_hdr header{};
    for (int frame = 0; frame < frames_per_walk; ++frame)
        if (!take_frame(dev, header))
            break;
    ei_chip(dev).acknowledge(event::received | event::receive_error);
}

void ei_rx_overrun(net_device* dev) {
    const ei_chip chip(dev);
    const bool was_transmitting = chip.is_transmitting();
    chip.write(reg_command, command::stop | command::page0);

    if (logs(dev, message_class::RX_ERR))
        EI_DEBUG("ei_rx_overrun", dev, "Receiver overrun\n");
    ++dev->stats.rx_over_errors;

    mdelay(stop_time_ms);
    chip.write_pair(reg_dma_len_lo, reg_dma_len_hi, 0);
    const bool must_resend =
        was_transmitting && !(chip.read(ISR) & (event::sent | event::transmit_error));

    // The chip must run for the ring to be read; loopback keeps new frames out meanwhile.
    chip.write(reg_tx_config, tx_config::loopback);
    chip.write(reg_command, command::start | command::page0);
    ei_receive(dev);
    chip.acknowledge(event::overrun);
    chip.write(reg_tx_config, tx_config::normal);

    if (must_resend)
        chip.write(reg_command, command::start | command::transmit | command::page0);
}
