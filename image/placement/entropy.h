#pragma once

#include "base/integers.h"

// The best random number the bare machine offers. Reads active_boot_params; `purpose` only names
// the use.
u64 kaslr_get_random_long(const char* purpose);
