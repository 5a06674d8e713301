// Lookups in the machine's SMBIOS records. Each gives null for what is not there.
#pragma once

#include "formats/smbios.h"

// The first record of a type, through the firmware's protocol.
const smbios_record* smbios_find_record(smbios_type type);

// The same from the table itself, for firmware without that protocol.
const smbios_record* smbios_find_in_table(smbios_type type);

// `record` may be null. Number 0 gives the first string, as 1 does.
const char* smbios_record_string(const smbios_record* record, const u8* number);
