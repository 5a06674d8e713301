// The result of a UEFI service, in its 64-bit form.
#pragma once

#include "base/bits.h"

inline constexpr u64 efi_error_bit = bit(63);

enum class efi_status : u64 {
    success = 0,
    load_error = efi_error_bit | 1,
    invalid_parameter = efi_error_bit | 2,
    unsupported = efi_error_bit | 3,
    buffer_too_small = efi_error_bit | 5,
    not_ready = efi_error_bit | 6,
    device_error = efi_error_bit | 7,
    out_of_resources = efi_error_bit | 9,
    not_found = efi_error_bit | 14,
    timeout = efi_error_bit | 18,
};

constexpr bool failed(efi_status status) {
    return status != efi_status::success;
}

// 32-bit firmware keeps the error bit in bit 31.
constexpr efi_status widen_status(u32 status) {
    return efi_status{join_halves(bit_field(status, 30, 0), status & high_half(efi_error_bit))};
}

constexpr u32 narrow_status(efi_status status) {
    return high_half(static_cast<u64>(status)) | low_half(static_cast<u64>(status));
}
