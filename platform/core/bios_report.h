#pragma once

#include "formats/boot_protocol.h"

// What only the setup program fills in. Prints nothing on the other roads.
void report_bios_answers(const boot_params& params);
