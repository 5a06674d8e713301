// The three sources of video modes, in the order in which they are searched.
#pragma once

#include <array>

#include "setup/video/modes.h"

struct video_card_record {
    card_offer (*probe)();
    int (*set_mode)(const video_mode_entry& mode);  // Returns 0 or -1.

    // Its probe tries modes out, which may upset the hardware.
    bool only_after_scan;

    // Numbers that it will try although it has not listed them.
    u16 first_unlisted;
    u16 unlisted_count;

    card_offer offer;  // Empty until probed.
};

extern std::array<video_card_record, 3> video_cards;

// Probes the cards that wait for "scan", or the others; each only once.
void probe_video_cards(bool scan);

bool mode_is_listed(u16 mode_id);

// Takes any form of mode number. Returns 0 or -1.
int set_video_mode(u16 mode);
