// The identity mapping that the decompressor runs under, and that the core is entered with.
#pragma once

#include "formats/boot_protocol.h"
#include "paging/identity_map.h"

extern x86_mapping_info boot_mapping_info;
extern u64 boot_top_table;

// Maps the image and what the loader handed it, and loads the tables. The rest of memory is mapped
// when it is first touched.
extern "C" void setup_boot_page_tables(boot_params& params);

// Maps the 2 MiB pages that [start, end) touches, or halts.
void ident_map_range(u64 start, u64 end);
