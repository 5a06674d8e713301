// A hypervisor may switch on SEV-SNP features that a guest has to take part in.
#pragma once

#include "base/integers.h"

// The bits of an SEV status that we cannot honour.
u64 snp_unsupported_bits(u64 status);

// Terminates the guest if there are any, and tells the hypervisor which.
void enforce_snp_features();
