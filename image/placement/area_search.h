#pragma once

#include "base/integers.h"

// Walks the memory map and fills the table of areas.h with the usable memory that lies between
// `minimum` and memory_limit, cannot be unplugged and holds nothing to be avoided.
void find_placement_areas(u64 minimum, u64 image_size);
