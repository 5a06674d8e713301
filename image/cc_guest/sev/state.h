// What detection has learnt that concerns only the SEV code. The rest is in runtime/encryption.h.
#pragma once

#include "base/integers.h"

// 1 or 2, once negotiated.
extern u16 ghcb_protocol_version;
// Unless it is 0, pages are validated by the SVSM, through its calling area.
extern u8 guest_vmpl;
extern u64 svsm_calling_area_pa;
// Whether the processor may keep stale cache lines of a page that has just been validated.
extern bool snp_evict_after_validate;
