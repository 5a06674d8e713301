#pragma once

#include "formats/payload.h"
#include "support/elf_file.h"

// The image_relocation_list of a core linked with --emit-relocs, which spans `runtime_size` bytes.
// Throws on a relocation that the list cannot express.
std::vector<relocation_entry> make_relocation_list(const elf_file& core, u64 runtime_size);
