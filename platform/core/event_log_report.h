#pragma once

#include "formats/stub_tables.h"

// Prints the log's extent and, of a crypto-agile one, each tagged event.
void report_event_log(const nevra_efi_tpm_eventlog& table);
