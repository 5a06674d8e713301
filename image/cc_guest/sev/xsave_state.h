// The registers that say which state XSAVE covers. CPUID's answers depend on them.
#pragma once

#include "machine/long_mode.h"
#include "machine/processor.h"

namespace xsave_feature {
inline constexpr u64 x87 = bit(0);
inline constexpr u64 sse = bit(1);
}  // namespace xsave_feature

// Sub-leaves of the XSAVE leaf. Each higher one describes the feature of its number.
inline constexpr u32 xsave_standard_form = 0;
inline constexpr u32 xsave_compacted_form = 1;

inline u64 current_xcr0() {
    return machine::read_cr4() & cr4::osxsave ? machine::read_xcr0() : xsave_feature::x87;
}

inline u64 current_xss() {
    constexpr u32 msr_xss = 0xda0;
    return machine::read_msr(msr_xss);
}
