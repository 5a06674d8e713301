// The end of boot services.
#pragma once

#include "formats/boot_protocol.h"
#include "formats/uefi_protocols.h"
#include "formats/uefi_status.h"

struct exit_result {
    efi_status status;
    // ExitBootServices was called. Whatever it answered, the firmware must be left alone.
    bool services_ended;
};

// Leaves boot services, and describes the firmware and its final memory map in `params`.
exit_result exit_boot(efi_handle image, boot_params& params);
