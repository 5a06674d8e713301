// The requests that travel in the GHCB register, and so need no shared page.
#pragma once

#include "cc_guest/sev/cpuid_leaf.h"
#include "formats/ghcb.h"

// Sets ghcb_protocol_version, unless we and the hypervisor have no version in common.
bool sev_es_negotiate_protocol();

// The hypervisor_feature bits; none if the response is not one.
u64 query_hypervisor_features();

// Returns 0, error_bad_response, or error_invalid for a sub-leaf, which the request has no room
// for.
int cpuid_via_msr_protocol(cpuid_leaf& leaf);

// Both terminate the guest when they are refused.
void snp_register_ghcb_early(u64 address);
void request_page_state(u64 address, page_state state);

// Whether a response has this code, and no error in its high half.
bool reports_success(u64 response, ghcb_msr_code code);
