// Whether we are an SEV, SEV-ES or SEV-SNP guest.
#pragma once

#include "formats/boot_protocol.h"

// Fills the globals of state.h, and cc_blob_address. Ends the guest if the answers disagree.
extern "C" void detect_mem_encryption(boot_params& params);

// For the firmware stub, which asks before detection may run.
u64 read_sev_status();  // 0 on a processor without SEV.
bool snp_guest_active();
