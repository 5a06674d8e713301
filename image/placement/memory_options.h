// The options that keep the core out of some memory: "mem", "memmap", "hugepagesz", "hugepages".
#pragma once

#include "base/integers.h"

// No placement may end above this. The options only ever lower it.
extern u64 memory_limit;

// The user reserved more ranges than could be recorded, so no address is known to be safe.
extern bool memmap_overflow;

// How many whole 1 GiB pages are still to be kept free for the core's huge pages.
extern u64 reserved_1g_pages;

// Reads the command line into the above, and hands the "memmap" ranges to avoided_ranges.h.
void scan_memory_options();
