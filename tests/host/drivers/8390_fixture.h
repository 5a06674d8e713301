#pragma once

#include <cstring>

#include <gmock/gmock.h>

#include "rigs/modules/simulated_card.h"

using sim::chip_8390;
using sim::take_log;
using write_list = std::vector<sim::register_write>;

// A card that is up, with every optional message on.
struct open_card : sim::card {
    explicit open_card(sim::card_layout layout = {}) : card(layout) {
        open_device(dev);
        ei.msg_enable = ~u32{mask_of(message_class::INTR)};
        sim::enable_debug_lines(true);
        chip.writes.clear();
    }
};

inline sim::frame frame_of(size_t size, unsigned seed = 0) {
    sim::frame bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>(1 + seed + i % 251);
    return bytes;
}

inline bool operator==(const net_device_stats& left, const net_device_stats& right) {
    return std::memcmp(&left, &right, sizeof left) == 0;
}
