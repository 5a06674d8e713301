// The initrd: from a loader that offers it, or else from the files named by "initrd=".
#pragma once

#include "firmware_stub/files.h"

// Loads it and installs its table, which `*table` then names; having none is a success too.
// `image` and `table` may be null. Logs its own failure.
efi_status load_initrd_image(const efi_loaded_image* image, address_limits limits,
                             const nevra_efi_initrd** table);
