// What the runner tells the protocol loader. The emulator has already put the image and its data in
// place; the loader adds what only the guest can know or do.
#pragma once

#include "formats/boot_protocol.h"

enum class entry_mode : u32 { protected_mode, four_levels, five_levels };

struct loader_plan {
    boot_params params;  // Gets the BIOS's memory map, unless it has one.
    u64 params_address;
    u64 entry;
    memory_region tables;     // Room for the page tables of long mode.
    memory_region mapped[5];  // In long mode, nothing else is.
    entry_mode mode;
};
