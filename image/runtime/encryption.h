// What every floor may know about memory encryption. On a plain machine it keeps its initial
// values.
#pragma once

#include "base/bits.h"

namespace sev_status {
inline constexpr u64 enabled = bit(0);
inline constexpr u64 es = bit(1);
inline constexpr u64 snp = bit(2);
inline constexpr u64 secure_tsc = bit(11);
}  // namespace sev_status

extern "C" {
// The encryption bit of a page-table entry, or 0.
extern u64 sme_me_mask;
// The address bits of a page-table entry. Loses the encryption bit with the boot page tables.
extern u64 physical_mask;
// A copy of the SEV status register.
extern u64 sev_status_bits;
}
