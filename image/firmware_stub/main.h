// The firmware road, from any of its entries to the core.
#pragma once

#include "firmware_stub/call.h"
#include "formats/boot_protocol.h"

// `loader_params` is a handover loader's block, or null. Ends in the core or in stub_fail_exit.
extern "C" [[noreturn]] void efi_stub_entry(efi_handle image, const efi_system* system_table,
                                            boot_params* loader_params);

// Returns to the firmware with `status`.
[[noreturn]] void stub_fail_exit(efi_handle image, efi_status status);
