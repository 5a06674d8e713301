// The memory that the core must not be unpacked over: what the boot still needs, and what the user
// has reserved.
#pragma once

#include <optional>

#include "base/address.h"

// Records the image from its payload at `input` to the end of the loader's buffer at `output`, the
// initrd, the command line and boot_params.
void avoid_boot_data(u64 input, u64 output);

// There is room for only a few of the user's ranges; ask first.
bool room_for_memmap_range();
void avoid_memmap_range(memory_region range);

// Of the recorded ranges and the setup_data list, the lowest item that overlaps `region`.
std::optional<memory_region> lowest_avoided_in(memory_region region);
