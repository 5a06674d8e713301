#pragma once

#include "formats/uefi_devices.h"
#include "formats/uefi_status.h"

// Reads a key from the firmware's console. Returns `timeout` when none comes in time, and
// `unsupported` when there is no keyboard.
efi_status wait_key_timeout(u64 microseconds, efi_input_key* key);
