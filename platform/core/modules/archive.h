// The initrd that the stand-in core understands: a signature, then named files one after another.
// The core runs the file named "script", which may load the others as modules.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/bits.h"

inline constexpr u64 archive_signature = signature("NevraMod");
inline constexpr size_t archive_alignment = 8;
inline constexpr char script_name[] = "script";

// The file's bytes follow, padded to the alignment.
struct archive_member {
    char name[28];  // Padded with zeros.
    u32 size;
};
static_assert(sizeof(archive_member) == 32);

// Nothing if `archive` is no archive, or ends before it has such a file.
std::optional<std::span<const u8>> file_in(std::span<const u8> archive, std::string_view name);
