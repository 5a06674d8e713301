// The end of an SEV-ES guest that cannot go on, and has no way to print why.
#pragma once

#include "base/integers.h"

struct termination {
    u8 set;  // 0 for the protocol's own reasons, 1 for ours.
    u8 reason;
};

namespace because {
inline constexpr termination unhandled_vc{0, 0};
inline constexpr termination protocol_unsupported{0, 1};
inline constexpr termination snp_unsupported{0, 2};

inline constexpr termination registration_refused{1, 0};
inline constexpr termination page_state_refused{1, 1};
inline constexpr termination validation_failed{1, 2};
inline constexpr termination vmpl_unsupported{1, 3};
inline constexpr termination bad_cpuid_page{1, 4};
inline constexpr termination hypervisor_cpuid_failed{1, 5};
inline constexpr termination bad_secrets_page{1, 6};
inline constexpr termination no_svsm{1, 7};
inline constexpr termination svsm_claims_vmpl0{1, 8};
inline constexpr termination misaligned_calling_area{1, 9};
}  // namespace because

// Asks the hypervisor to end the guest, and halts in case it does not.
[[noreturn]] void sev_es_terminate(termination why);
