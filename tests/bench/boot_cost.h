#pragma once

#include "support/files.h"

// Of one boot in QEMU, from the 32-bit entry to the core's entry.
struct boot_cost {
    u64 instructions;
    u64 instructions_unpacking;
    u64 deepest_stack;
};

boot_cost measure_boot(const path& image, const path& symbols);
