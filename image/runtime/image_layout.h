// What the link puts into the protected-mode part; see entry/image.ld.
#pragma once

#include "base/address.h"
#include "formats/page_table.h"
#include "formats/payload.h"
#include "runtime/image_sizes.h"

extern "C" {
extern const u8 _head[];
extern const u8 packed_payload[];
extern const core_layout build_constants;
extern page_table pgtable_area[PGTABLE_AREA_PAGES];
extern const u8 image_end[];
}

inline memory_region running_image() {
    return {address_of(_head), address_of(image_end) - address_of(_head)};
}
