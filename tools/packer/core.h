#pragma once

#include "formats/payload.h"
#include "support/elf_file.h"

struct unpacked_core {
    byte_vector bytes;   // What the payload unpacks to.
    core_layout layout;  // All but packed_payload_size.
};

// Checks that the image can start this core, and strips it to its headers, its segments and a
// relocation list. Throws with a one-line reason if not.
unpacked_core prepare_core(const elf_file& core);
