#pragma once

#include "formats/boot_protocol.h"

// Maps the image and what the loader handed it, and loads the tables. The rest of memory is mapped
// when it is first touched.
extern "C" void setup_boot_page_tables(boot_params& params);
