#pragma once

#include "runner/guest.h"

// The QEMU options that start the image under UEFI firmware.
command_line firmware_road_options(const guest& machine, const scratch_folder& folder);
