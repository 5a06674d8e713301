// Where the core is unpacked on the firmware road, and at which virtual base it runs.
#pragma once

#include "formats/boot_protocol.h"
#include "formats/uefi_status.h"
#include "formats/uefi_tables.h"

// The option that makes the core's view of memory differ from the firmware's, or null.
extern const char* memory_option_seen;

// Sets memory_option_seen from the first of "mem", "memmap" and "hugepages" that the line gives a
// value, wherever it stands. `cmdline` may be null.
void detect_memory_option(const char* cmdline);

struct kernel_placement {
    u64 address;
    u64 kernel_alloc_size;
    u64 virtual_base;
};

// Allocates the core's memory. `params` must be the active block.
efi_status choose_kernel_placement(boot_params& params, kernel_placement& placement);

// Allocates `size` bytes within [min, max], at the aligned position that `random` picks among all
// those in free memory; 0 picks the first. A `min` of 0 stands for the alignment.
efi_status alloc_random_slot(u64 size, u64 align, u64* address, u32 random, memory_type type,
                             u64 min, u64 max);
