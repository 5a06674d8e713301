#include "cc_guest/sev/state.h"

#include "base/storage.h"

SURVIVES_MOVE u16 ghcb_protocol_version = 0;
SURVIVES_MOVE u8 guest_vmpl = 0;
SURVIVES_MOVE u64 svsm_calling_area_pa = 0;
SURVIVES_MOVE bool snp_evict_after_validate = false;
