#pragma once

#include "formats/boot_protocol.h"

// Whether the firmware enforced Secure Boot; never "unset".
efi_secureboot_mode secure_boot_state();
