#include "cc_guest/sev/state.h"

#include "base/storage.h"
#include "formats/page_table.h"

SURVIVES_MOVE u64 sme_me_mask = 0;
SURVIVES_MOVE u64 physical_mask = widest_physical_mask;
SURVIVES_MOVE u64 sev_status_bits = 0;
SURVIVES_MOVE u16 ghcb_protocol_version = 0;
SURVIVES_MOVE u8 guest_vmpl = 0;
SURVIVES_MOVE u64 svsm_calling_area_pa = 0;
SURVIVES_MOVE bool snp_evict_after_validate = false;
