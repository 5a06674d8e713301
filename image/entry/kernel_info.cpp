#include "formats/setup_data.h"

// Read by loaders, which find it through the header's kernel_info_offset.
extern "C" [[gnu::section(".rodata.kernel_info")]] const kernel_info_record kernel_info = {
    .header = signature("LToP"),
    .size = sizeof(kernel_info_record),
    .size_total = sizeof(kernel_info_record),
    .setup_type_max = setup_type_indirect | setup_type_highest,
};
