// The switch between 4-level and 5-level paging on the firmware road.
#pragma once

#include "formats/uefi_status.h"

// Prepares the switch while memory can still be had, if the processor has both modes.
efi_status efi_setup_5level_paging();

// Switches to the mode that the core is to get. For after the end of boot services.
void switch_paging_levels();
