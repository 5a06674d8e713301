// What both roads need to change the number of paging levels.
#pragma once

#include "formats/page_table.h"

bool five_levels_active();

// Copies paging_switch_trampoline to `address`, below 4 GiB, and makes it runnable there. The copy
// is called with the address of the new top-level table, also below 4 GiB, and toggles the mode.
// It needs interrupts off and a descriptor table with code32_selector and code64_selector.
void install_trampoline(u64 address);

// From 4 levels to 5: makes `top` a table whose only entry is the live top-level table.
void build_five_level_top(page_table& top);

// From 5 levels to 4: the live table that maps the lowest 256 TiB.
page_table& first_four_level_table();
