// The table of free areas. An area is a run of slots 2 MiB apart, each of which can hold the core.
#pragma once

#include "base/address.h"

extern u64 placement_slot_total;

bool placement_areas_full();

// Records an aligned region of at least `image_size` bytes, less any 1 GiB pages still to be
// withheld. What no longer fits into the table is dropped.
void kaslr_add_area(memory_region region, u64 image_size);

// The address of a slot, counting through all areas; 0 past the last one.
u64 placement_slot_address(u64 index);
