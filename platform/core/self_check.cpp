#include "core/self_check.h"

#include <algorithm>

#include "base/address.h"
#include "base/c_library.h"
#include "base/memory.h"
#include "core/ballast.h"
#include "core/console.h"
#include "core/crc32.h"

extern "C" u8 ballast_start[], ballast_end[];

namespace {

constexpr auto witness = [] {
    std::array<u8, page_size> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(i * i / 7);
    return bytes;
}();
constexpr u32 witness_crc = crc32_of(witness);

// One of each in both segments.
constinit auto writable_witness = witness;
const void* const read_only_pointer = &read_only_pointer;
const void* writable_pointer = &writable_pointer;

// Keeps the compiler from answering a check out of what it knows.
template <typename T>
T* opaque(T* pointer) {
    asm("" : "+r"(pointer));
    return pointer;
}

bool segments_intact() {
    return crc32_of(*opaque(&witness)) == witness_crc &&
           crc32_of(*opaque(&writable_witness)) == witness_crc;
}

bool relocations_hold() {
    u64 by_32_bit_field;
    u64 by_position;
    asm("movq $ballast_start, %0; leaq ballast_start(%%rip), %1"
        : "=r"(by_32_bit_field), "=r"(by_position));
    return by_32_bit_field == by_position && *opaque(&read_only_pointer) == &read_only_pointer &&
           *opaque(&writable_pointer) == &writable_pointer;
}

bool ballast_intact() {
    const auto header = load<ballast_header>(ballast_start);
    const std::span<u8> bytes(ballast_start + sizeof header, opaque(ballast_end));
    if (u64{header.field_count} * header.field_distance > bytes.size())
        return false;

    for (u32 i = 0; i < header.field_count; ++i) {
        u8* field = &bytes[size_t{i} * header.field_distance];
        if (memcmp(field, &field, header.field_size(i)) != 0)
            return false;
        memset(field, 0, header.field_size(i));
    }
    return crc32_of(bytes) == header.crc;
}

bool report(const char* subject, bool intact) {
    print("  %s: %s\n", subject, intact ? "intact" : "DAMAGED");
    return intact;
}

}  // namespace

bool check_own_contents() {
    bool intact = report("segments", segments_intact());
    intact &= report("relocations", relocations_hold());
    if (opaque(ballast_end) != opaque(ballast_start))
        intact &= report("ballast", ballast_intact());
    return intact;
}
