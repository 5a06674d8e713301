// The firmware's random numbers.
#pragma once

#include "formats/uefi_status.h"

// By the firmware's default algorithm.
efi_status rng_read(size_t size, void* buffer);
