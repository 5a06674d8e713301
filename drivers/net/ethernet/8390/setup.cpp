// Initialising the chip, and opening and closing the device.

#include "lib8390.h"

namespace {

constexpr int default_watchdog_ticks = 200;

u8 data_config_for(const ei_device& ei) {
    using namespace data_config;
    constexpr u8 byte_wide = no_loopback | fifo_threshold_8;
    if (!ei.word16)
        return byte_wide;
    return byte_wide | word_wide | (ei.bigendian ? big_endian : 0);
}

void stop_and_isolate(ei_chip chip, const ei_device& ei) {
    chip.write(reg_command, command::stop | command::page0);
    chip.write(reg_data_config, data_config_for(ei));
    chip.write_pair(reg_dma_len_lo, reg_dma_len_hi, 0);
    chip.write(reg_rx_config, rx_config::store_nothing);
    chip.write(reg_tx_config, tx_config::loopback);
}

void lay_out_memory(ei_chip chip, const ei_device& ei) {
    chip.write(reg_tx_page, ei.tx_start_page);
    chip.write(reg_ring_first, ei.rx_start_page);
    chip.write(reg_ring_read, ei.stop_page - 1);
    chip.write(reg_ring_end, ei.stop_page);
}

void reset_events(ei_chip chip, u8 enabled) {
    chip.acknowledge(event::all);
    chip.write(reg_irq_mask, enabled);
}

void load_station_address(ei_chip chip, net_device* dev) {
    for (int i = 0; const u8 byte : dev->dev_addr) {
        const ei_register reg = byte_of(reg_station_addr, i);
        chip.write(reg, byte);
        if (logs(dev, message_class::PROBE) && chip.read(reg) != byte)
            netdev_err(dev, "Hw. address read/write mismap %d\n", i);
        ++i;
    }
}

void start_chip(ei_chip chip, net_device* dev) {
    reset_events(chip, event::serviced);
    chip.write(reg_command, command::start | command::page0);
    chip.write(reg_tx_config, tx_config::normal);
    chip.write(reg_rx_config, rx_config::broadcast);
    do_set_multicast_list(dev);
}

}  // namespace

void __NS8390_init(net_device* dev, int startp) {
    const ei_chip chip(dev);
    ei_device& ei = ei_device_of(dev);

    stop_and_isolate(chip, ei);
    lay_out_memory(chip, ei);
    reset_events(chip, event::none);

    chip.write(reg_command, command::stop | command::page1);
    load_station_address(chip, dev);
    chip.write(reg_ring_write, ei.rx_start_page);
    chip.write(reg_command, command::stop | command::page0);

    ei.current_page = ei.rx_start_page;
    ei.tx1 = ei_tx_free;
    ei.tx2 = ei_tx_free;
    ei.txing = false;

    if (startp)
        start_chip(chip, dev);
}

void NS8390_init(net_device* dev, int startp) {
    __NS8390_init(dev, startp);
}

int ei_open(net_device* dev) {
    ei_device& ei = ei_device_of(dev);
    if (dev->watchdog_timeo <= 0)
        dev->watchdog_timeo = default_watchdog_ticks;
    {
        const irqsave_lock lock(ei.page_lock);
        __NS8390_init(dev, /*startp=*/1);
        netif_start_queue(dev);
    }
    ei.irqlock = false;
    return 0;
}

int ei_close(net_device* dev) {
    {
        const irqsave_lock lock(ei_device_of(dev).page_lock);
        __NS8390_init(dev, /*startp=*/0);
    }
    netif_stop_queue(dev);
    return 0;
}
