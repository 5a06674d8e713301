// boot_params on its way from a boot loader through the image to the core. The image may write a
// few fields of its own; everything else must arrive as the loader left it.
#pragma once

#include <string>
#include <vector>

#include "formats/boot_protocol.h"
#include "rigs/emulator.h"

// Stops a guest of our protocol loader at the image's entry, and reads what the loader handed over.
boot_params run_to_image_entry(emulator& vm, const guest& machine);

// The block that the core received, from its rows of bytes in the report.
boot_params received_params(const core_report& report);

// A line for each field that changed without a reason, naming it, its offset and both values.
std::vector<std::string> unexplained_changes(const boot_params& given, const core_report& report);
