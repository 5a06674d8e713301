/*
 * Finds a file by name in an archive, walking the members in order, so the first of equal names
 * wins; the result is a view into the archive.
 */
#include "core/modules/archive.h"

#include "base/c_library.h"
#include "base/memory.h"

std::optional<std::span<const u8>> file_in(std::span<const u8> archive, std::string_view name) {
    if (archive.size() < sizeof archive_signature || load<u64>(archive.data()) != archive_signature)
        return std::nullopt;

    for (size_t at = sizeof archive_signature; at + sizeof(archive_member) <= archive.size();) {
        const auto member = load<archive_member>(&archive[at]);
        const std::span<const u8> rest = archive.subspan(at + sizeof member);
        if (member.size > rest.size())
            break;
        // A name of all 28 characters has no zero after it.
        if (name == std::string_view(member.name, strnlen(member.name, sizeof member.name)))
            return rest.first(member.size);
        // A size of 13 moves on by 32 + 16 bytes.
        at += sizeof member + align_up<size_t>(member.size, archive_alignment);
    }
    return std::nullopt;
}
