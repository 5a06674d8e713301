/*
 * Starts with the values of a plain machine: no encryption bit, the widest address mask and no SEV
 * status.
 */
#include "runtime/encryption.h"

#include "base/storage.h"
#include "formats/page_table.h"

SURVIVES_MOVE u64 sme_me_mask = 0;
SURVIVES_MOVE u64 physical_mask = widest_physical_mask;
SURVIVES_MOVE u64 sev_status_bits = 0;
