#pragma once

#include "base/integers.h"

// Accepts [start, end) in the largest pages that the TDX module will take. False if it refuses one
// of 4 KiB, or if the range is not made of whole pages.
bool tdx_accept_memory(u64 start, u64 end);
