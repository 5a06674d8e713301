// A confidential guest must accept memory before using it, which is slow. So we accept what we
// touch, and leave the rest to the core, marked in a bitmap.
#pragma once

#include "formats/unaccepted_memory.h"

// The table in use, or null.
extern efi_unaccepted_memory* unaccepted_table;

// Takes the table that active_boot_params leads to, if there is one.
bool find_unaccepted_table();

// Marks the whole units of [start, end), and accepts at once what the bitmap cannot express.
void mark_unaccepted_range(u64 start, u64 end);

// Accepts every marked unit that the range touches.
void accept_memory(u64 start, u64 size);
