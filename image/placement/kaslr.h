// Randomised placement of the core on the boot-protocol road.
#pragma once

#include "base/integers.h"

// Draws a physical address into `output` and, independently, a virtual base into `virt_addr`.
// "nokaslr" leaves both as they are, and a lack of suitable memory leaves `output`. `input` is the
// payload's address, `output_size` the aligned size that the core needs. Runs once per boot.
void kaslr_place_kernel(u64 input, u64& output, u64 output_size, u64& virt_addr);
