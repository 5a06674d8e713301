// Stands in for the board drivers: the emulator's NE2000, whose memory is reached word by word
// through the chip's remote DMA. An emulated transfer never has to be waited for.

#include "net/ethernet/8390/8390.h"
#include "net/ethernet/8390/registers.h"
#include "nevra/link_kinds.h"
#include "nevra/log.h"
#include "nevra/regions.h"
#include "slots.h"

namespace {

constexpr unsigned port_count = 0x20;
constexpr unsigned data_port = 0x10;
constexpr unsigned reset_port = 0x1f;

constexpr auto reg_dma_address_lo = static_cast<ei_register>(0x08);
constexpr auto reg_dma_address_hi = static_cast<ei_register>(0x09);

enum dma_direction : u8 { remote_read = 0x08, remote_write = 0x10 };

// The address PROM holds a byte in each word.
constexpr u16 prom_address = 0;
// Pages are 256 bytes, so the card's buffer memory runs from 0x4000 up to 0x8000.
constexpr u8 first_page = 0x40;
constexpr u8 end_page = 0x80;

// Filled from the front by find_cards, and null past the last card found.
net_device* cards[std::size(card_slots)];

// The address and length must be in place before the command starts the transfer. Data moves in
// words, so an odd count is rounded up: 61 bytes are announced as 62.
void start_dma(net_device* dev, dma_direction direction, u16 address, unsigned count) {
    const ei_chip chip(dev);
    chip.write_pair(reg_dma_address_lo, reg_dma_address_hi, address);
    chip.write_pair(reg_dma_len_lo, reg_dma_len_hi, count + count % 2);
    chip.write(reg_command, direction);
}

// The chip itself follows the ring from its end to its start.
void read_memory(net_device* dev, u16 address, void* buffer, unsigned count) {
    u8* bytes = static_cast<u8*>(buffer);
    start_dma(dev, remote_read, address, count);
    for (unsigned i = 0; i < count; i += 2) {
        const u16 word = inw(dev->base_addr + data_port);
        bytes[i] = static_cast<u8>(word);
        // For an odd count the last word is still read in full, as the chip expects, but its high
        // byte is dropped to stay within the buffer.
        if (i + 1 < count)
            bytes[i + 1] = static_cast<u8>(word >> 8);
    }
    ei_chip(dev).acknowledge(event::remote_dma_done);
}

void block_output(net_device* dev, int count, const u8* bytes, int start_page) {
    start_dma(dev, remote_write, start_page * ei_page_size, count);
    // An odd last byte is padded with zero, without reading past the end of bytes.
    for (int i = 0; i < count; i += 2)
        outw(bytes[i] | (i + 1 < count ? bytes[i + 1] << 8 : 0), dev->base_addr + data_port);
    ei_chip(dev).acknowledge(event::remote_dma_done);
}

void block_input(net_device* dev, int count, sk_buff* skb, int ring_offset) {
    read_memory(dev, ring_offset, skb->data, count);
}

void get_header(net_device* dev, e8390_pkt_hdr* header, int ring_page) {
    read_memory(dev, ring_page * ei_page_size, header, sizeof *header);
}

void reset_card(net_device* dev) {
    // Reading this port is what resets the card; the value read has no use.
    inb(dev->base_addr + reset_port);
}

// Shares out the card's memory for the 8390 code: the transmit area comes first, and the receive
// ring takes the rest up to end_page.
void describe_board(ei_device& ei) {
    ei.name = "NE2000";
    ei.reset_8390 = reset_card;
    ei.get_8390_hdr = get_header;
    ei.block_output = block_output;
    ei.block_input = block_input;
    ei.word16 = true;
    ei.tx_start_page = first_page;
    ei.rx_start_page = first_page + ei_tx_area_pages;
    ei.stop_page = end_page;
}

void read_station_address(net_device* dev) {
    u16 prom[sizeof(mac_address)];
    // Transfers here move words, so the chip must be put in word mode before the first read. The
    // address byte is the low half of each word.
    ei_chip(dev).write(reg_data_config, data_config::no_loopback | data_config::word_wide);
    read_memory(dev, prom_address, prom, sizeof prom);
    for (size_t i = 0; i < std::size(prom); ++i)
        dev->dev_addr[i] = static_cast<u8>(prom[i]);
}

// Returns false with the interrupt line released, leaving the device and its ports to the caller.
// The page layout and station address come before NS8390_init, which programs the chip from them.
bool start_card(net_device* dev) {
    constexpr u8 empty_bus = 0xff;
    // Ports that no device answers read as all ones.
    if (ei_chip(dev).read(reg_command) == empty_bus)
        return false;

    describe_board(ei_device_of(dev));
    reset_card(dev);
    read_station_address(dev);
    NS8390_init(dev, /*startp=*/0);

    if (request_irq(dev->irq, ei_interrupt, dev) != 0)
        return false;
    if (register_netdevice(dev) != 0) {
        free_irq(dev->irq);
        return false;
    }
    _printk(LEVEL_INFO "%s: NE2000 at %#lx, line %d\n", dev->name, dev->base_addr, dev->irq);
    return true;
}

// Claims the ports before touching them, so that a range owned by another driver is left alone. On
// failure the device and the ports are given back, in that order.
net_device* probe(card_slot slot) {
    if (!__request_region(&ioport_resource, slot.io_base, port_count, MODULE_NAME))
        return nullptr;
    if (net_device* dev = __alloc_ei_netdev(0)) {
        dev->base_addr = slot.io_base;
        dev->irq = slot.irq;
        if (start_card(dev))
            return dev;
        free_netdev(dev);
    }
    release_region(slot.io_base, port_count);
    return nullptr;
}

int find_cards() {
    // register_netdevice and unregister_netdevice require the caller to hold this lock.
    const rtnl_guard lock;
    size_t found = 0;
    for (const card_slot slot : card_slots)
        if (net_device* dev = probe(slot))
            cards[found++] = dev;
    // An empty slot does not stop the search; loading fails only if no slot yields a card.
    return found > 0 ? 0 : errors::no_device;
}

void remove_cards() {
    const rtnl_guard lock;
    for (net_device* dev : cards) {
        if (!dev)
            continue;
        // Unregistering first closes the device, so that nothing uses the line or ports when they
        // are released. The device is freed last because its fields are still read here.
        unregister_netdevice(dev);
        free_irq(dev->irq);
        release_region(dev->base_addr, port_count);
        free_netdev(dev);
    }
}

}  // namespace

MODULE_ENTRY_POINTS(find_cards, remove_cards);
MODULE_INFO(description, "Stand-in board driver for the emulator's NE2000");
MODULE_INFO(depends, "8390");
