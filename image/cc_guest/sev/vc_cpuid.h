// CPUID for the #VC handlers: from the SEV-SNP table if there is one, else from the hypervisor.
#pragma once

#include "cc_guest/sev/cpuid_leaf.h"
#include "cc_guest/sev/ghcb_call.h"

es_result emulate_cpuid_early(pt_regs& regs);
es_result emulate_cpuid(ghcb& page, es_em_ctxt& ctxt);

struct ghcb_cpuid_context {
    ghcb& page;
    es_em_ctxt& ctxt;
};

// The hypervisor_cpuid that goes through the page. `context` is a ghcb_cpuid_context.
void snp_cpuid_hv_ghcb(void* context, cpuid_leaf& leaf);
