// 4-level or 5-level paging: the decision, and the switch on the boot-protocol road.
#pragma once

#include "formats/boot_protocol.h"
#include "formats/page_table.h"

extern u32 la57_enabled;
extern u32 pgdir_shift;
extern u32 ptrs_per_p4d;

// Asks the processor directly, so it works before zero-initialised data is cleared.
bool cpu_offers_five_levels();

// Decides the three globals above, and switches if the processor is in the other mode. `top_table`
// then becomes the top-level table. Runs before the image moves.
extern "C" void adjust_paging_levels(boot_params& params, page_table& top_table);
