#pragma once

#include "runner/guest.h"

// Where QEMU's own loader puts the setup area.
inline constexpr u64 qemu_setup_address = 0x10000;

// The QEMU options that start the image in real mode, under the BIOS. QEMU's loader takes the
// header's vid_mode from a "vga=" on the command line.
command_line bios_road_options(const guest& machine, const scratch_folder& folder);
