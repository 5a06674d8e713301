// The confidential-computing blob, by which the firmware of an SEV-SNP guest names its CPUID page
// and its secrets page.
#pragma once

#include "formats/boot_protocol.h"

// Takes over the CPUID table and the SVSM's whereabouts, and names the blob to the core.
// False without a blob; a malformed one terminates the guest.
bool adopt_cc_blob(boot_params& params);

// Adds the blob and the CPUID page to the boot page tables, for the core, and then proves the
// encryption bit of those tables. Returns `top_table`.
u64 map_snp_boot_data(u64 top_table);
