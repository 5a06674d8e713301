#pragma once

#include "base/integers.h"

// The body of the image's memcpy: always correct, but it warns about an overlap that a plain
// forward copy would get wrong.
void copy_reporting_overlap(void* destination, const void* source, size_t size);
