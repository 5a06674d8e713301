// A board around the simulated 8390, with the board driver's share of the work done. It holds the
// library to its rules: every access under `page_lock`, page 0 whenever that is free, the chip
// masked during a copy, and no hook sent outside its part of card memory. One exists at a time.
#pragma once

#include "net/ethernet/8390/8390.h"
#include "rigs/modules/simulated_8390.h"

namespace sim {

struct card_layout {
    u8 tx_start_page = 0x40;
    u8 rx_start_page = 0x4c;
    u8 stop_page = 0x80;
};

class card {
public:
    static constexpr mac_address address{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

    // Restarts the core, and leaves the device registered as eth0, and down.
    explicit card(card_layout layout = {});
    card(const card&) = delete;
    ~card();

    // NS8390_init, which alone may do without the lock.
    void initialise(bool start);

    irqreturn_t interrupt();

    // Frees a frame that the library leaves with its caller.
    netdev_tx_t send(std::span<const u8> bytes, u8 tx_flags = 0);

    // The header in front of the frame that begins at a page.
    e8390_pkt_hdr& header_at(u8 page);

    chip_8390 chip;
    net_device* const dev;
    ei_device& ei;
    net_device_stats& stats;

    int resets = 0;

private:
    void attach_ports();
    void attach_hooks();
    u8 register_at(u16 port) const;

    bool initialising_ = false;
};

}  // namespace sim
