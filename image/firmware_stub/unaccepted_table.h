// The table of unaccepted memory on the firmware road, while boot services last.
#pragma once

#include "formats/stub_tables.h"
#include "formats/uefi_status.h"

// Adopts the firmware's table, or installs an empty one that covers the unaccepted memory among the
// first `descriptor_count` descriptors. Without either, unaccepted_table stays null.
efi_status create_unaccepted_table(u32 descriptor_count, const boot_memory_map& map);
