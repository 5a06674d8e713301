#pragma once

#include "formats/boot_protocol.h"

// The boot-protocol road, from the moved copy to an unpacked core. `output` is where the core goes
// unless placement finds a better address. Returns the core's entry address, or halts.
extern "C" u64 decompressor_main(boot_params& params, u64 output);
