#pragma once

#include "base/integers.h"

// The address of the ACPI root pointer, or 0: the loader's word for it, else the firmware's, else
// what a search of the BIOS's memory finds. Halts if the loader's efi_info leads nowhere.
u64 locate_acpi_root();
