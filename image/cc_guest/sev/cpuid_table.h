// CPUID in an SEV-SNP guest: answered from our copy of the table that the platform has checked,
// because the hypervisor could say anything.
#pragma once

#include "cc_guest/sev/cpuid_leaf.h"
#include "formats/snp.h"

void install_cpuid_table(const snp_cpuid_table& page);
snp_cpuid_table* snp_cpuid_get_table();

// Has the hypervisor fill in a leaf, or terminates the guest.
using hypervisor_cpuid = void (*)(void* context, cpuid_leaf& leaf);
void cpuid_via_msr_or_terminate(void* context, cpuid_leaf& leaf);

// `ask` supplies only what differs from one processor to the next. Returns 0, error_not_supported
// without a table, or error_invalid if the table does not tell the size of the XSAVE area.
int snp_cpuid(hypervisor_cpuid ask, void* context, cpuid_leaf& leaf);
