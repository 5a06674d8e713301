// Files named in the load options, read from the firmware's file systems.
#pragma once

#include <string_view>

#include "firmware_stub/memory.h"

// Highest addresses: the one that is wished for, and the one that must hold.
struct address_limits {
    u64 soft;
    u64 hard;
};

struct loaded_data {
    page_block pages;
    u64 size = 0;
};

// Reads the file named after each `option`, such as "initrd=", one after another into `files`.
// Returns not_ready when that gives no byte. After a failure, `files` is as it was.
efi_status load_files_from_option(const efi_loaded_image* image, std::u16string_view option,
                                  address_limits limits, loaded_data& files);
