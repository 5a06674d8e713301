#pragma once

#include "formats/boot_protocol.h"

// Prints what came from UEFI firmware and the stub; nothing on the other roads.
void report_firmware(const boot_params& params);
