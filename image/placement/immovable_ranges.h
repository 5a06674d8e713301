// The memory that the SRAT says will never be unplugged.
#pragma once

#include "base/address.h"

inline constexpr int immovable_range_capacity = 2048;

extern memory_region immovable_ranges[immovable_range_capacity];
extern int immovable_range_count;

// Fills the table and returns the count. 0 means no restriction, and is also the answer when the
// ACPI tables are switched off, missing or damaged.
int collect_immovable_ranges();
