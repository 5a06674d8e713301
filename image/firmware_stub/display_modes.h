// The modes of a graphics output device, and the choice among them.
#pragma once

#include "firmware_stub/call.h"
#include "formats/uefi_devices.h"

inline const gop_mode* mode_state_of(const efi_graphics_output* gop) {
    return pointer_to<gop_mode>(FIRMWARE_FIELD(gop, mode));
}

inline const gop_mode_info& current_mode_info(const efi_graphics_output* gop) {
    return *pointer_to<gop_mode_info>(FIRMWARE_FIELD(mode_state_of(gop), info));
}

// Does what efifb_request asks. A failure is reported, and leaves the mode as it was.
void apply_efifb_request(efi_graphics_output* gop);
