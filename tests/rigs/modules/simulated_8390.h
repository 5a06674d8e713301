// The 8390 at the level of its registers. It takes its numbers from the chip's data sheet and not
// from the driver's headers, so that a wrong one there shows.
#pragma once

#include <array>

#include "rigs/modules/simulated_core.h"

namespace sim {

struct register_write {
    u8 offset;
    u8 value;

    bool operator==(const register_write&) const = default;
};

class chip_8390 {
public:
    static constexpr size_t page_size = 256;

    // Events.
    static constexpr u8 frame_received = 0x01, frame_sent = 0x02, receive_error = 0x04,
                        transmit_error = 0x08, overrun = 0x10, tallies_due = 0x20,
                        remote_dma_done = 0x40;

    u8 read(u8 offset);
    void write(u8 offset, u8 value);

    // A frame from the wire, whatever its address. False if it is missed: the chip is stopped or
    // cut off from the wire, or the ring is full, which raises an overrun.
    bool receive(std::span<const u8> bytes, u8 status = 0x01);

    // The transmitter reports; unless `goes_on`, it has finished with its frame.
    void report_transmission(u8 status = 0x01, bool goes_on = false);

    // Follows the ring from its end to its start.
    size_t ring_offset_after(size_t offset) const;

    bool is_interrupting() const { return (events | stuck_events) & irq_mask; }

    alignas(u16) std::array<u8, 256 * page_size> memory{};

    u8 page = 0;
    bool running = false;
    bool transmitting = false;
    u8 events = 0, irq_mask = 0;
    u8 ring_first = 0, ring_end = 0, ring_read = 0, ring_write = 0;
    u8 tx_page = 0, tx_status = 0;
    u16 tx_length = 0;
    u8 rx_config = 0, tx_config = 0, data_config = 0;
    std::array<u8, 3> tallies{};  // Frame alignment, CRC, missed.
    std::array<u8, 6> station_address{};
    std::array<u8, 8> multicast_filter{};

    // Faults: events that no write clears, and address bits that read as set.
    u8 stuck_events = 0;
    u8 stuck_address_bits = 0;

    std::vector<frame> started;  // Every transmission, finished or not.
    std::vector<register_write> writes;

private:
    void obey(u8 command);
    u8& page1_register(u8 offset);
    void write_page0(u8 offset, u8 value);
    u8 read_page0(u8 offset);
    size_t free_pages() const;
};

}  // namespace sim
