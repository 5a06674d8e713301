// The firmware's random numbers.
#pragma once

#include "formats/uefi_status.h"

// By the firmware's default algorithm.
efi_status rng_read(size_t size, void* buffer);

// Installs the seed for the core's generator: the firmware's random bytes, the variable
// "RandomSeed", and a loader's seed table. After a failure that table stays installed.
efi_status install_seed_table();
