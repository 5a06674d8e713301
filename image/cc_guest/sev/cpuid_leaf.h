// A CPUID instruction that an SEV-ES guest has to carry out in software.
#pragma once

#include "base/bits.h"

struct cpuid_leaf {
    u32 fn;
    u32 subfn;
    u32 eax;
    u32 ebx;
    u32 ecx;
    u32 edx;
};

inline constexpr u32 cpuid_topology = 0xb;
inline constexpr u32 cpuid_xsave = 0xd;
inline constexpr u32 cpuid_hypervisor_max = 0x40000000;
inline constexpr u32 cpuid_cache_topology = 0x8000001d;
inline constexpr u32 cpuid_extended_apic_id = 0x8000001e;
inline constexpr u32 cpuid_sev = 0x8000001f;

namespace sev_leaf {
inline constexpr u32 eax_sev = bit(1);
inline constexpr u32 eax_svsm = bit(28);
inline constexpr u32 ebx_cbit_position = 0x3f;
inline constexpr u32 ebx_coherent_validation = bit(31);
}  // namespace sev_leaf

// Whether the answer depends on the sub-leaf.
constexpr bool cpuid_is_indexed(u32 fn) {
    constexpr u64 standard_leaves = bit(0x4) | bit(0x7) | bit(0xb) | bit(0xd) | bit(0xf) |
                                    bit(0x10) | bit(0x12) | bit(0x14) | bit(0x17) | bit(0x18) |
                                    bit(0x1d) | bit(0x1e) | bit(0x1f) | bit(0x24);
    return fn == cpuid_cache_topology || (fn < 64 && (standard_leaves & bit(fn)));
}
