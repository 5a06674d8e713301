#include "placement/entropy.h"

#include <bit>
#include <optional>

#include "base/memory.h"
#include "build_identity.h"
#include "common/port_access.h"
#include "machine/long_mode.h"
#include "runtime/boot_params.h"
#include "runtime/cpu_features.h"

namespace {

constexpr char build_banner[] =
    NEVRA_RELEASE " (" NEVRA_BUILDER ") (" NEVRA_TOOLCHAIN ") " NEVRA_BUILD;

// Bytes after the last whole word are left out.
u64 hash_words(u64 hash, memory_region bytes) {
    constexpr int rotation = 7;
    for (u64 word = bytes.start; word + sizeof(u64) <= bytes.end(); word += sizeof(u64))
        hash = std::rotr(hash, rotation) ^ load<u64>(pointer_to(word));
    return hash;
}

std::optional<u64> read_rdrand() {
    constexpr int tries = 10;
    if (!cpu_feature_present(cpu_feature::rdrand))
        return std::nullopt;
    for (int i = 0; i < tries; ++i)
        if (const std::optional<u64> value = machine::read_random())
            return value;
    return std::nullopt;
}

u16 read_i8254() {
    constexpr u16 counter0_port = 0x40;
    constexpr u16 command_port = 0x43;
    constexpr u8 read_back_counter0 = 0xc2;
    constexpr u8 null_count = bit(6);
    // A count is loaded within a microsecond, but a machine without the timer reads all ones for
    // ever.
    constexpr int tries = 1000;

    const port_operations ports =
        port_access_table.read_byte ? port_access_table : plain_port_operations();
    for (int i = 0; i < tries; ++i) {
        ports.write_byte(read_back_counter0, command_port);
        const u8 status = ports.read_byte(counter0_port);
        const u8 low = ports.read_byte(counter0_port);
        const u8 high = ports.read_byte(counter0_port);
        if (!(status & null_count))
            return static_cast<u16>(high << 8 | low);
    }
    return 0;
}

// Spreads every bit of the hash over the whole result.
u64 fold(u64 hash) {
    constexpr u64 multiplier = 0x5d6008cbf3848dd3;
    const __uint128_t product = __uint128_t{hash} * multiplier;
    return static_cast<u64>(product) + static_cast<u64>(product >> 64);
}

}  // namespace

u64 kaslr_get_random_long(const char* /*purpose*/) {
    u64 hash = hash_words(0, region_of(build_banner));
    hash = hash_words(hash, region_of(*active_boot_params));

    const std::optional<u64> random = read_rdrand();
    if (random)
        hash ^= *random;
    if (cpu_feature_present(cpu_feature::tsc))
        hash ^= machine::read_tsc();
    else if (!random)
        hash ^= read_i8254();
    return fold(hash);
}
