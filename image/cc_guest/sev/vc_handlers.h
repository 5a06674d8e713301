// In an SEV-ES guest, an instruction that needs the hypervisor raises #VC, and we ask on its
// behalf. Whatever cannot be handled terminates the guest.
#pragma once

#include "cc_guest/sev/ghcb_call.h"

extern "C" {

// Before the move, when no page can be shared yet: CPUID only.
void handle_vc_early(pt_regs& regs, u64 exit_code);

// CPUID, port input and output, RDTSC and RDTSCP.
void handle_vc_with_ghcb(pt_regs& regs, u64 exit_code);
}

// Fills `insn` from the instruction that the frame points to.
es_result vc_fetch_and_decode(es_em_ctxt& ctxt);
