// The stub's part in measured boot.
#pragma once

#include "formats/uefi_status.h"

enum class tagged_event { initrd = 0, load_options = 1 };

// Measures a buffer into PCR 9. Returns `unsupported`, in silence, when the firmware measures
// nothing, and warns of any other failure.
efi_status tpm_log_tagged_blob(u64 address, u64 size, tagged_event event);

// Asks firmware that can to clear memory at the next reset, so that no secret outlives a crash.
void request_memory_overwrite();
