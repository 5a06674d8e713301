#include "base/numbers.h"
#include "base/text.h"
#include "core/modules/refusal.h"
#include "core/runtime/interrupt_lines.h"
#include "core/script/commands.h"
#include "core/script/traffic.h"
#include "core/services/network.h"

namespace {

net_device* device_or_refusal(const char* name) {
    net_device* dev = device_named(name);
    if (!dev)
        refuse("no device %s", name);
    return dev;
}

bool succeeded(int error) {
    return error == 0 || refuse("error %d", error);
}

// Hexadecimal bytes between colons. Returns the part of `room` that they fill.
std::span<const u8> read_bytes(const char* text, std::span<u8> room) {
    size_t count = 0;
    do
        room[count++] = static_cast<u8>(simple_strtoull(text, &text, 16));
    while (count < room.size() && skip_prefix(text, ":"));
    return room.first(count);
}

mac_address address_in(const char* text) {
    mac_address address{};
    read_bytes(text, address);
    return address;
}

unsigned count_in(const char* text) {
    return simple_strtoull(text, nullptr, 0);
}

}  // namespace

bool command_up(arguments words) {
    net_device* dev = device_or_refusal(words[0]);
    return dev && succeeded(open_device(dev));
}

bool command_show(arguments words) {
    net_device* dev = device_or_refusal(words[0]);
    if (!dev)
        return false;
    const rtnl_link_stats64 stats = statistics_of(dev);
    const auto [a, b, c, d, e, f] = dev->dev_addr;
    print("  %s address: %02x:%02x:%02x:%02x:%02x:%02x\n", dev->name, a, b, c, d, e, f);
    print("  %s sent: frames %lu bytes %lu errors %lu\n", dev->name, stats.tx_packets,
          stats.tx_bytes, stats.tx_errors);
    print("  %s received: frames %lu bytes %lu errors %lu multicast %lu\n", dev->name,
          stats.rx_packets, stats.rx_bytes, stats.rx_errors, stats.multicast);
    if (dev->irq != 0)
        print("  %s interrupts: %lu\n", dev->name, interrupts_handled_on(dev->irq));
    return true;
}

bool command_join(arguments words) {
    net_device* dev = device_or_refusal(words[0]);
    if (!dev)
        return false;
    if (dev->mc.count == dev->mc.entries.size())
        return succeeded(errors::no_memory);
    dev->mc.entries[dev->mc.count++] = address_in(words[1]);
    dev->netdev_ops->ndo_set_rx_mode(dev);
    return true;
}

bool command_send(arguments words) {
    net_device* dev = device_or_refusal(words[0]);
    return dev && send_frames(dev, address_in(words[1]), count_in(words[2]));
}

bool command_exchange(arguments words) {
    net_device* from = device_or_refusal(words[0]);
    net_device* to = device_or_refusal(words[1]);
    return from && to && exchange_frames(from, to, count_in(words[2]));
}

bool command_link(arguments words) {
    std::array<u8, 2 * sizeof(mac_address)> room{};
    std::optional<std::span<const u8>> address;
    if (words.size() > 2)
        address = read_bytes(words[2], room);
    return succeeded(create_link(words[0], words[1], address));
}

bool command_unlink(arguments words) {
    net_device* dev = device_or_refusal(words[0]);
    if (!dev)
        return false;
    if (!dev->rtnl_link_ops)
        return succeeded(errors::not_supported);
    const rtnl_guard lock;
    unregister_netdevice(dev);
    return true;
}
