// The files that the UEFI loader looks for on its own volume. All but the image may be absent.
#pragma once

namespace loader_file {
inline constexpr char16_t image[] = u"kernel";
inline constexpr char16_t load_options[] = u"options";
// Offered through LoadFile2.
inline constexpr char16_t initrd[] = u"offered";
// Asks the 64-bit loader to start the image under 5-level paging.
inline constexpr char16_t five_levels[] = u"five";
// Asks the loader to start the image with a key waiting, and to say when a key ends a wait.
inline constexpr char16_t type_ahead[] = u"key";
}  // namespace loader_file
