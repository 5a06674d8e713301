// A page of an SEV-SNP guest is shared or private. The hypervisor makes the change, and the guest
// consents by validating or invalidating the page. Every failure terminates the guest.
#pragma once

#include "formats/snp.h"

void validate_4k_page(u64 vaddr, u64 paddr, bool validate, svsm_ca* caa, u64 caa_pa);

// In any other guest, these two do nothing.
void psc_to_private(u64 paddr);
void psc_to_shared(u64 paddr);

void snp_accept_memory(u64 start, u64 end);
