// Bulk that tests link into the stand-in core to give it the size of a real one. It ends the core's
// initialised data, and describes itself so that the core can tell whether it arrived intact.
#pragma once

#include "base/integers.h"

// The bytes follow. Every `field_distance` of them begins a field that holds its own address.
struct ballast_header {
    u32 field_count;
    u32 field_distance;
    u32 crc;  // Of the bytes, with those fields zero.
    u32 reserved;

    // About the mix of a real core.
    static constexpr size_t field_size(u32 index) { return index % 3 == 0 ? 4 : 8; }
};
