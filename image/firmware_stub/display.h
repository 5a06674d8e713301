// The firmware's frame buffer, described for the core.
#pragma once

#include "formats/boot_protocol.h"
#include "formats/uefi_status.h"

// Picks a display, sets the mode that was asked for, and fills the records that are not null.
efi_status configure_display(screen_info* screen, edid_info* edid);
