// The firmware's record of what it has measured, which does not outlive boot services.
#pragma once

#include "formats/tcg.h"

// The size of an event of the crypto-agile log that begins with `first`; 0 when either is not
// well-formed.
u64 tpm2_event_size(const tcg_pcr_event2_head& event, const tcg_pcr_event& first);

// Installs a copy of the log for the core, if there is one.
void install_event_log_table();
