// The registers of the 8390, and their bits.
#pragma once

#include "nevra/machine.h"
#include "nevra/netdevice.h"

// The command register is on every page, and selects the page of the other fifteen.
enum ei_register : u8 {
    reg_command = 0x00,

    // Page 0, read and written.
    reg_ring_read = 0x03,  // The page before the first unread one.
    ISR = 0x07,            // Writing a bit clears it.

    // Page 0, written.
    reg_ring_first = 0x01,
    reg_ring_end = 0x02,
    reg_tx_page = 0x04,
    reg_tx_len_lo = 0x05,
    reg_tx_len_hi = 0x06,
    reg_dma_len_lo = 0x0a,
    reg_dma_len_hi = 0x0b,
    reg_rx_config = 0x0c,
    reg_tx_config = 0x0d,
    reg_data_config = 0x0e,
    reg_irq_mask = 0x0f,

    // Page 0, read. Reading a tally clears it.
    TSR = 0x04,
    reg_tally_frame = 0x0d,
    reg_tally_crc = 0x0e,
    reg_tally_missed = 0x0f,

    // Page 1.
    reg_station_addr = 0x01,  // Six bytes.
    reg_ring_write = 0x07,    // The page that the next frame will go to.
    reg_mcast_filter = 0x08,  // Eight bytes.
};

constexpr ei_register byte_of(ei_register first, size_t index) {
    return static_cast<ei_register>(first + index);
}

// With neither `stop` nor `start`, the chip carries on as it was.
namespace command {
inline constexpr u8 stop = 0x01;
inline constexpr u8 start = 0x02;
inline constexpr u8 transmit = 0x04;  // Reads as set while the transmitter is busy.
inline constexpr u8 no_remote_dma = 0x20;
inline constexpr u8 page0 = 0x00 | no_remote_dma;
inline constexpr u8 page1 = 0x40 | no_remote_dma;
}  // namespace command

// In ISR and reg_irq_mask.
namespace event {
inline constexpr u8 none = 0x00;
inline constexpr u8 received = 0x01;
inline constexpr u8 sent = 0x02;
inline constexpr u8 receive_error = 0x04;
inline constexpr u8 transmit_error = 0x08;
inline constexpr u8 overrun = 0x10;
inline constexpr u8 tallies_due = 0x20;
inline constexpr u8 remote_dma_done = 0x40;
inline constexpr u8 all = 0xff;
// Those that raise an interrupt.
inline constexpr u8 serviced =
    received | sent | receive_error | transmit_error | overrun | tallies_due;
}  // namespace event

// In TSR.
namespace tx_status {
inline constexpr u8 sent = 0x01;
inline constexpr u8 collided = 0x04;
inline constexpr u8 aborted = 0x08;
inline constexpr u8 carrier_lost = 0x10;
inline constexpr u8 fifo_underrun = 0x20;
inline constexpr u8 no_heartbeat = 0x40;
inline constexpr u8 late_collision = 0x80;
}  // namespace tx_status

// In the header of a received frame.
namespace rx_status {
inline constexpr u8 intact = 0x01;
inline constexpr u8 fifo_overrun = 0x08;
inline constexpr u8 outcome = 0x0f;  // The mask of `intact` and the errors.
inline constexpr u8 group_address = 0x20;
}  // namespace rx_status

// Frames for the station's own address are always accepted.
namespace rx_config {
inline constexpr u8 broadcast = 0x04;
inline constexpr u8 multicast = 0x08;
inline constexpr u8 promiscuous = 0x10;
inline constexpr u8 store_nothing = 0x20;
}  // namespace rx_config

namespace tx_config {
inline constexpr u8 normal = 0x00;
inline constexpr u8 loopback = 0x02;
}  // namespace tx_config

namespace data_config {
inline constexpr u8 word_wide = 0x01;
inline constexpr u8 big_endian = 0x02;
inline constexpr u8 no_loopback = 0x08;
inline constexpr u8 fifo_threshold_8 = 0x40;
}  // namespace data_config

class ei_chip {
public:
    explicit ei_chip(const net_device* dev) : base_(dev->base_addr) {}

    u8 read(ei_register reg) const { return inb(base_ + reg); }
    void write(ei_register reg, u8 value) const { outb(value, base_ + reg); }

    void write_pair(ei_register low, ei_register high, u16 value) const {
        write(low, static_cast<u8>(value));
        write(high, static_cast<u8>(value >> 8));
    }

    void acknowledge(u8 events) const { write(ISR, events); }
    bool is_transmitting() const { return read(reg_command) & command::transmit; }

private:
    unsigned long base_;
};
