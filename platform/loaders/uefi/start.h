// What differs between the loader for 64-bit firmware and that for 32-bit firmware.
#pragma once

#include "loaders/uefi/firmware.h"

// Returns the image's status, if it ever comes back.
word start_image(std::span<const u8> file, std::span<const u8> load_options);

inline void set_load_options(efi_handle image, std::span<const u8> options) {
    native_loaded_image& loaded = loaded_image_of(image);
    loaded.load_options = static_cast<word>(address_of(options.data()));
    loaded.load_options_size = static_cast<u32>(options.size());
}
