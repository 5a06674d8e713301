/*
 * Wraps the simulated chip in a net_device and plays the board driver to the 8390 library. The
 * library's port accesses reach the chip through the core's port functions and register_at, and
 * its board work comes through four hooks, which find their card by a pointer kept behind
 * ei_device. Hooks and port accesses check the locking rules before they act, and a broken rule
 * ends the program. The core is restarted before the device is allocated, since a restart would
 * drop the ports attached later.
 */
#include "rigs/modules/simulated_card.h"

#include <algorithm>
#include <utility>

namespace sim {
namespace {

constexpr u16 io_base = 0x300;
constexpr u16 register_count = 16;
constexpr size_t page_size = chip_8390::page_size;

// The board driver's own state.
card*& owner_of(net_device* dev) {
    // allocate_device asks for room for this one pointer behind the library's structure.
    return *reinterpret_cast<card**>(&ei_device_of(dev) + 1);
}

card& enter_hook(net_device* dev) {
    card& board = *owner_of(dev);
    require(board.ei.page_lock.locked && board.chip.page == 0, "hooks run locked, on page 0");
    return board;
}

void require_ring_page(const card& board, int page) {
    require(page >= board.ei.rx_start_page && page < board.ei.stop_page, "only the ring is read");
}

void reset_chip(net_device* dev) {
    card& board = enter_hook(dev);
    require(core.line_disable_depth > 0, "the line is disabled during a reset");
    board.chip.running = board.chip.transmitting = false;
    ++board.resets;
}

void get_header(net_device* dev, e8390_pkt_hdr* header, int page) {
    card& board = enter_hook(dev);
    require_ring_page(board, page);
    *header = board.header_at(page);
}

void block_input(net_device* dev, int count, sk_buff* skb, int ring_offset) {
    const card& board = enter_hook(dev);
    require_ring_page(board, ring_offset / page_size);
    require(std::cmp_equal(skb->len, count), "the buffer is extended before the copy");
    // With 14 bytes of Ethernet header, an address of 2 modulo 4 puts the payload on a multiple of
    // 4.
    require(reinterpret_cast<uintptr_t>(skb->data) % 4 == 2, "the frame's payload is aligned");
    for (size_t offset = ring_offset; u8 & byte : std::span(skb->data, count))
        byte = board.chip.memory[std::exchange(offset, board.chip.ring_offset_after(offset))];
}

void block_output(net_device* dev, int count, const u8* bytes, int page) {
    card& board = enter_hook(dev);
    chip_8390& chip = board.chip;
    require(board.ei.irqlock && chip.irq_mask == 0 && core.line_disable_depth > 0 &&
                !core.interrupts_off,
            "a copy holds off the chip's interrupts, and no others");
    // Six pages hold 1536 bytes, enough for a full Ethernet frame; by default the buffers are at
    // 0x40 and 0x46, right below the ring at 0x4c.
    require(page == board.ei.tx_start_page || page == board.ei.tx_start_page + 6,
            "frames go to one of the two buffers");
    require(!chip.transmitting || page != chip.tx_page, "the buffer being sent is left alone");
    std::copy_n(bytes, count, &chip.memory[page * page_size]);
}

net_device* allocate_device() {
    restart_core();
    return __alloc_ei_netdev(sizeof(card*));
}

}  // namespace

// ei and stats refer into the device, so dev must stay declared ahead of them.
card::card(card_layout layout) : dev(allocate_device()), ei(ei_device_of(dev)), stats(dev->stats) {
    dev->base_addr = io_base;
    dev->dev_addr = address;
    ei.name = "model";
    ei.tx_start_page = layout.tx_start_page;
    ei.rx_start_page = layout.rx_start_page;
    ei.stop_page = layout.stop_page;
    // The ports must work before the chip is initialised, and the hooks before anything can open
    // the device.
    attach_ports();
    attach_hooks();
    initialise(/*start=*/false);

    const rtnl_guard lock;
    require(register_netdevice(dev) == 0, "there is one card at a time");
}

card::~card() {
    const rtnl_guard lock;
    unregister_netdevice(dev);
    free_netdev(dev);
    require(core.locks_held == 0 && core.line_disable_depth == 0 && !core.interrupts_off,
            "locks and interrupts are left as they were found");
    require(blocks_in_use == 0, "every frame is freed");
}

void card::attach_ports() {
    core.read_port = [this](u16 port) { return chip.read(register_at(port)); };
    core.write_port = [this](u8 value, u16 port) { chip.write(register_at(port), value); };
    core.before_unlock = [this] { require(chip.page == 0, "page 0 is left selected"); };
}

void card::attach_hooks() {
    owner_of(dev) = this;
    ei.reset_8390 = reset_chip;
    ei.get_8390_hdr = get_header;
    ei.block_input = block_input;
    ei.block_output = block_output;
}

u8 card::register_at(u16 port) const {
    require(port >= io_base && port < io_base + register_count, "only the chip's ports are used");
    require(ei.page_lock.locked || initialising_, "the registers are used under the lock");
    return port - io_base;
}

void card::initialise(bool start) {
    initialising_ = true;
    NS8390_init(dev, start);
    initialising_ = false;
    // Without the lock there is no unlock to make this check.
    require(chip.page == 0, "page 0 is left selected");
}

irqreturn_t card::interrupt() {
    // A real handler runs with interrupts off, and _raw_spin_lock insists on that or on a disabled
    // line.
    core.interrupts_off = true;
    const irqreturn_t result = ei_interrupt(dev->irq, dev);
    core.interrupts_off = false;
    return result;
}

netdev_tx_t card::send(std::span<const u8> bytes, u8 tx_flags) {
    sk_buff* skb = make_frame(dev, bytes);
    skb->shared_info.tx_flags = tx_flags;
    const netdev_tx_t result = dev->netdev_ops->ndo_start_xmit(skb, dev);
    // Any other result means that the library has taken the frame, and freeing it here would free
    // it twice.
    if (result == NETDEV_TX_BUSY)
        consume_skb(skb);
    return result;
}

e8390_pkt_hdr& card::header_at(u8 page) {
    // This refers to card memory itself, so a test that changes it changes what get_header hands
    // out.
    return *reinterpret_cast<e8390_pkt_hdr*>(&chip.memory[page * page_size]);
}

}  // namespace sim
