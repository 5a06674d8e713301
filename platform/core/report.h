#pragma once

#include "formats/boot_protocol.h"

// Prints what the core was handed, a "name: value" line for each fact.
void report_hand_over(const boot_params& params, u64 physical_base);
