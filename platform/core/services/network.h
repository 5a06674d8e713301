// The core's own side of network devices and link kinds. There is no network stack above it.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "nevra/link_kinds.h"

inline constexpr unsigned possible_cpus = 8;

// The counters of network devices are the only per-CPU data.
constexpr unsigned long per_cpu_offset_of(unsigned cpu) {
    return cpu * sizeof(pcpu_lstats);
}

// The registered devices, linked by `next`.
net_device* first_device();
net_device* device_named(std::string_view name);

int open_device(net_device* dev);
void close_device(net_device* dev);
rtnl_link_stats64 statistics_of(net_device* dev);

// Is shown each received frame, header and all, in the driver's interrupt. May be null.
extern void (*frame_listener)(const sk_buff& skb, std::span<const u8> frame);

// A copy of the frame, ready to be sent. Null without memory.
sk_buff* make_frame(net_device* dev, std::span<const u8> frame);

// What a routing-netlink request for a new link comes to.
int create_link(std::string_view kind, const char* name,
                std::optional<std::span<const u8>> address = {});

void assert_rtnl_is_held();
