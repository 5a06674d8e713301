#pragma once

#include "runner/guest.h"

// The QEMU options that start the image at its 32-bit or 64-bit entry, through our own loader.
command_line protocol_road_options(const guest& machine, const scratch_folder& folder);
