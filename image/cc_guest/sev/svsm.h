// Calls to the service module, which runs at VMPL 0 and does for us what only that level can.
#pragma once

#include "formats/snp.h"

struct svsm_call {
    svsm_ca* caa;
    u64 rax, rcx, rdx, r8, r9;
    u64 rax_out, rcx_out, rdx_out, r8_out, r9_out;
};

// Both return 0, error_try_again or error_invalid.
int svsm_call_msr(svsm_call& call);
int svsm_process_result_codes(const svsm_call& call);

// The bare exchange. `pending` stays non-zero if the SVSM never saw the call.
void svsm_issue_call(svsm_call& call, u8& pending);

// Validates or invalidates a 4 KiB page, or terminates the guest. `caa_pa` is the physical address
// of `caa`.
void svsm_pvalidate(u64 paddr, bool validate, svsm_ca* caa, u64 caa_pa);
