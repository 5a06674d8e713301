#pragma once

#include "packer/core.h"

// The packer's output: the core_layout, then the payload. Throws unless the payload can be
// unpacked in place.
byte_vector pack(const unpacked_core& core, int zstd_level);
