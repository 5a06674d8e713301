// The UTF-16 text that the firmware passes to an application, and the command line made of it.
#pragma once

#include <span>

#include "formats/uefi_protocols.h"

// Some firmware passes a boot entry whole. Narrows `options` to the entry's optional data if so.
void unwrap_load_option(std::span<const u8>& options);

// The image's options, unwrapped. They need not be terminated.
std::span<const utf16_unit> load_option_text(const efi_loaded_image* image);

// Measures the options, and returns them as UTF-8 in pool memory; null when there is no memory.
char* cmdline_from_load_options(const efi_loaded_image* image);
