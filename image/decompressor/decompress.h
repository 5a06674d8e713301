// The image's use of zstd.
#pragma once

#include "base/integers.h"

// May return, or halt.
using error_callback = void (*)(const char* message);

// Decompresses the payload to `output`. Returns false after reporting a failure.
bool decompress_payload(u64 output, error_callback error);

// Reports a zstd result that is an error, and returns -1.
int handle_zstd_error(size_t result, error_callback error);
