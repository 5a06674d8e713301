// The firmware's protection of memory against writing and execution.
#pragma once

#include "formats/uefi_protocols.h"
#include "formats/uefi_status.h"

// The two ways to change it; either may be null.
extern const efi_service_table* stub_dxe_services;
extern efi_memory_attributes* stub_memattr;

// Sets the two.
void find_protection_services();

// Succeeds also when the firmware offers no way. The range may become read-only.
efi_status make_range_executable(u64 start, u64 size);

// Makes the first `code_size` bytes of an image read-only and executable, and the rest not
// executable.
void protect_stub_image(u64 image_base, u64 image_size, u64 code_size);
