// The identity mapping that the decompressor runs under, and that the core is entered with.
#pragma once

#include "paging/identity_map.h"

extern x86_mapping_info boot_mapping_info;
extern u64 boot_top_table;

// Fills the two above, and opens the pool of table pages. Maps nothing yet, and loads nothing.
void open_boot_tables();

// Maps the 2 MiB pages that [start, end) touches, or halts.
void ident_map_range(u64 start, u64 end);
