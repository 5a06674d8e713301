// The interrupt service, and the chip's tallies.

#include "lib8390.h"

namespace {

// Bounds the time of one interrupt; what is left waits for the next.
constexpr int most_passes = 11;

void collect_tallies(ei_chip chip, net_device_stats& stats) {
    stats.rx_frame_errors += chip.read(reg_tally_frame);
    stats.rx_crc_errors += chip.read(reg_tally_crc);
    stats.rx_missed_errors += chip.read(reg_tally_missed);
}

void service(net_device* dev, u8 events) {
    const ei_chip chip(dev);

    if (events & event::overrun)
        ei_rx_overrun(dev);
    else if (events & (event::received | event::receive_error))
        ei_receive(dev);

    if (events & event::sent)
        ei_tx_intr(dev);
    else if (events & event::transmit_error)
        ei_tx_fault(dev);

    if (events & event::tallies_due) {
        collect_tallies(chip, dev->stats);
        chip.acknowledge(event::tallies_due);
    }
    if (events & event::remote_dma_done)
        chip.acknowledge(event::remote_dma_done);
}

void discard_remaining(net_device* dev, u8 events) {
    const ei_chip chip(dev);
    chip.write(reg_command, command::start | command::page0);
    // All ones is no work: the card has been pulled out.
    if (events != event::all)
        netdev_warn(dev, "Too much work at interrupt, status %#2.2x\n", events);
    chip.acknowledge(event::serviced);
}

void service_until_quiet(net_device* dev, u8 events) {
    const ei_chip chip(dev);
    for (int pass = 0; pass < most_passes; ++pass) {
        if (!netif_running(dev)) {
            netdev_warn(dev, "interrupt from stopped card\n");
            chip.acknowledge(events);
            return;
        }
        service(dev, events);
        chip.write(reg_command, command::start | command::page0);
        events = chip.read(ISR);
        if (events == event::none)
            return;
    }
    if (logs(dev, message_class::INTR))
        discard_remaining(dev, events);
}

irqreturn_t __ei_interrupt(net_device* dev) {
    const ei_chip chip(dev);
    ei_device& ei = ei_device_of(dev);
    const plain_lock lock(ei.page_lock);

    if (ei.irqlock) {
        // The mask cannot be read back: its offset reads the missed-frame tally, and clears it.
        netdev_err(dev, "Interrupted while interrupts are masked! isr=%#2x imr=%#2x\n",
                   chip.read(ISR), event::none);
        return IRQ_NONE;
    }

    chip.write(reg_command, command::page0);
    if (logs(dev, message_class::INTR))
        EI_DEBUG("__ei_interrupt", dev, "interrupt(isr=%#2.2x)\n", chip.read(ISR));

    const u8 events = chip.read(ISR);
    if (events == event::none)
        return IRQ_NONE;
    service_until_quiet(dev, events);
    return IRQ_HANDLED;
}

}  // namespace

irqreturn_t ei_interrupt(int /*irq*/, void* dev_id) {
    return __ei_interrupt(static_cast<net_device*>(dev_id));
}

void ei_poll(net_device* dev) {
    disable_irq(dev->irq);
    __ei_interrupt(dev);
    enable_irq(dev->irq);
}

net_device_stats* ei_get_stats(net_device* dev) {
    if (netif_running(dev)) {
        const irqsave_lock lock(ei_device_of(dev).page_lock);
        collect_tallies(ei_chip(dev), dev->stats);
    }
    return &dev->stats;
}
