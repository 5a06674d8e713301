// The 8390 library, as board drivers see it.
//
// A board driver allocates its device with __alloc_ei_netdev, fills in its share of `ei_device` and
// the device's I/O base, interrupt line and address, calls NS8390_init without starting the chip,
// requests the line for ei_interrupt, and registers the device. It also frees the device.
#pragma once

#include "nevra/interrupts.h"
#include "nevra/netdevice.h"

// Card memory is counted in pages. The transmit area holds two buffers.
inline constexpr unsigned ei_page_size = 256;
inline constexpr unsigned ei_tx_buffer_pages = 6;
inline constexpr unsigned ei_tx_area_pages = 2 * ei_tx_buffer_pages;

// The chip writes this in front of every frame in the receive ring.
struct e8390_pkt_hdr {
    u8 status;
    u8 next;    // The page of the next frame.
    u16 count;  // The frame's length, with this header.
};
static_assert(offsetof(e8390_pkt_hdr, status) == 0);
static_assert(offsetof(e8390_pkt_hdr, next) == 1);
static_assert(offsetof(e8390_pkt_hdr, count) == 2);
static_assert(sizeof(e8390_pkt_hdr) == 4);

// Begins the device's private area; the board driver's own state follows.
struct ei_device {
    const char* name;

    // The board's hooks. They run with `page_lock` held and page 0 selected, and keep it so.
    void (*reset_8390)(net_device* dev);
    void (*get_8390_hdr)(net_device* dev, e8390_pkt_hdr* header, int ring_page);
    void (*block_output)(net_device* dev, int count, const u8* bytes, int start_page);
    // Must follow a frame from the end of the ring to its start.
    void (*block_input)(net_device* dev, int count, sk_buff* skb, int ring_offset);

    unsigned long rmem_start;  // The board's own.
    unsigned long rmem_end;    // The board's own.
    void* mem;                 // The board's own.

    std::array<u8, 8> mcfilter;

    unsigned open : 1;       // The board's own.
    unsigned word16 : 1;     // Set by the board: its data path is 16 bits wide,
    unsigned bigendian : 1;  // and big-endian.
    unsigned txing : 1;      // The transmitter is busy with a frame of ours.
    unsigned irqlock : 1;    // A transmission has the chip masked; the handler must keep out.
    unsigned dmaing : 1;     // The board's own.

    // Set by the board: the transmit area, and the receive ring up to but without `stop_page`.
    u8 tx_start_page;
    u8 rx_start_page;
    u8 stop_page;

    u8 current_page;   // The ring page that we expect to read next.
    u8 interface_num;  // The board's choice of transceiver, which a time-out may toggle.
    u8 txqueue;        // Up for a frame that has to wait, down for each one finished.
    s16 tx1;           // The state of each transmit buffer: ei_tx_free, ei_tx_sending,
    s16 tx2;           // or the length of a frame that waits in it.
    s16 lasttx;        // The buffer started last: -n at once, n after waiting; 10 or 20 if idle.

    u8 reg0;          // The board's own.
    u8 reg5;          // The board's own.
    u8 saved_irq;     // The board's own.
    u32* reg_offset;  // The board's own.

    // The registers are banked, so every sequence of accesses holds this lock. Whenever it is free,
    // page 0 is selected.
    spinlock_t page_lock;

    unsigned long priv;  // The board's own.
    u32 msg_enable;      // A bit for each enabled message_class.
};
// Board drivers are built apart from the library, so no field may move.
static_assert(offsetof(ei_device, name) == 0x00);
static_assert(offsetof(ei_device, reset_8390) == 0x08);
static_assert(offsetof(ei_device, get_8390_hdr) == 0x10);
static_assert(offsetof(ei_device, block_output) == 0x18);
static_assert(offsetof(ei_device, block_input) == 0x20);
static_assert(offsetof(ei_device, rmem_start) == 0x28);
static_assert(offsetof(ei_device, rmem_end) == 0x30);
static_assert(offsetof(ei_device, mem) == 0x38);
static_assert(offsetof(ei_device, mcfilter) == 0x40);
static_assert(offsetof(ei_device, tx_start_page) == 0x49);
static_assert(offsetof(ei_device, rx_start_page) == 0x4a);
static_assert(offsetof(ei_device, stop_page) == 0x4b);
static_assert(offsetof(ei_device, current_page) == 0x4c);
static_assert(offsetof(ei_device, interface_num) == 0x4d);
static_assert(offsetof(ei_device, txqueue) == 0x4e);
static_assert(offsetof(ei_device, tx1) == 0x50);
static_assert(offsetof(ei_device, tx2) == 0x52);
static_assert(offsetof(ei_device, lasttx) == 0x54);
static_assert(offsetof(ei_device, reg0) == 0x56);
static_assert(offsetof(ei_device, reg5) == 0x57);
static_assert(offsetof(ei_device, saved_irq) == 0x58);
static_assert(offsetof(ei_device, reg_offset) == 0x60);
static_assert(offsetof(ei_device, page_lock) == 0x68);
static_assert(offsetof(ei_device, priv) == 0x70);
static_assert(offsetof(ei_device, msg_enable) == 0x78);
static_assert(sizeof(ei_device) == 0x80);

inline constexpr s16 ei_tx_free = 0;
inline constexpr s16 ei_tx_sending = -1;

inline ei_device& ei_device_of(net_device* dev) {
    return *static_cast<ei_device*>(netdev_priv(dev));
}

extern "C" {
// `size` is that of the board driver's own state. Null without memory.
net_device* __alloc_ei_netdev(int size);

// Takes no lock: the device must be quiet. Starts the chip unless `startp` is 0.
void NS8390_init(net_device* dev, int startp);

irqreturn_t ei_interrupt(int irq, void* dev_id);

extern const net_device_ops ei_netdev_ops;

// The operations of that table, for boards that need one of their own.
int ei_open(net_device* dev);
int ei_close(net_device* dev);
netdev_tx_t ei_start_xmit(sk_buff* skb, net_device* dev);
void ei_set_multicast_list(net_device* dev);
void ei_tx_timeout(net_device* dev, unsigned txqueue);
net_device_stats* ei_get_stats(net_device* dev);
void ei_poll(net_device* dev);
}
