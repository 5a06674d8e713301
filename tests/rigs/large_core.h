// The stand-in core, grown to the size of a real one.
#pragma once

#include "support/files.h"

// Links `ballast` into the core, with `field_count` relocated fields spread over all but its last
// `untouched_tail` bytes. Returns the ELF file, in `folder`.
path make_large_core(const scratch_folder& folder, byte_vector ballast, u32 field_count,
                     size_t untouched_tail = 0);

// Returns the image file, in `folder`, with its symbols beside it as "image.elf".
path make_image_around(const scratch_folder& folder, const path& core, int zstd_level);
