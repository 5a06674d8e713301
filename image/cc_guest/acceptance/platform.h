#pragma once

#include "base/integers.h"

// Accepts [start, end) now, in the way of TDX or of SEV-SNP. Returns only if that succeeded.
void accept_memory_platform(u64 start, u64 end);
