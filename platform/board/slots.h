// Where the runner plugs its NE2000 cards in, and where the board driver looks for them.
#pragma once

struct card_slot {
    unsigned io_base;
    int irq;
};

inline constexpr card_slot card_slots[] = {{0x300, 3}, {0x320, 5}};
