#pragma once

#include "formats/boot_protocol.h"

// On Apple firmware: hands its device properties to the core, and on some models names an operating
// system to it. Nothing here ends the boot.
void apple_firmware_quirks(boot_params& params);
