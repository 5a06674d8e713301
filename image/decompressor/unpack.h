#pragma once

#include "decompressor/decompress.h"

// Turns the payload into a runnable core at `output`, relocated for the virtual base `virt_addr`.
// Returns the entry's offset from `output`, or all ones after reporting a decompression failure
// through `error`. A payload that decompresses to nonsense halts the machine.
extern "C" u64 unpack_kernel_image(u64 output, u64 virt_addr, error_callback error);
