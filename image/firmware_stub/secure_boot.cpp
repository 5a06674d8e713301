/*
 * Derives one Secure Boot state from firmware variables, each read as a single byte with its
 * status. A missing SecureBoot variable means disabled, while any other read failure means
 * unknown. Enabled is reported only when neither setup mode nor the owner's own switch speaks
 * against it.
 */
#include "firmware_stub/secure_boot.h"

#include "firmware_stub/log.h"
#include "firmware_stub/services.h"

namespace {

constexpr efi_guid MOK_STATE_GUID = make_guid("605dab50-e046-4300-abb6-3dd810dd8b23");

struct byte_variable {
    efi_status status;
    u8 value;

    // Only the value 1 counts; a failed read counts as not set.
    bool is_set() const { return !failed(status) && value == 1; }
};

byte_variable read_byte(const char16_t* name, const efi_guid& vendor, u32* attributes = nullptr) {
    byte_variable variable{};
    // A variable longer than one byte makes the read fail instead of being cut short.
    size_t size = sizeof variable.value;
    variable.status = read_variable(name, &vendor, attributes, &size, &variable.value);
    return variable;
}

// A lasting variable might have been written by any earlier system; a volatile one was made during
// this boot.
bool owner_turned_it_off() {
    u32 attributes = 0;
    // Needs both the value 1 and a volatile variable; a non-volatile one is ignored.
    return read_byte(u"MokSBStateRT", MOK_STATE_GUID, &attributes).is_set() &&
           !(attributes & variable_attribute::non_volatile);
}

}  // namespace

efi_secureboot_mode secure_boot_state() {
    const byte_variable secure_boot = read_byte(u"SecureBoot", EFI_GLOBAL_VARIABLE);
    if (secure_boot.status == efi_status::not_found)
        return efi_secureboot_mode_disabled;
    if (failed(secure_boot.status)) {
        stub_log(STUB_ERROR "Could not determine UEFI Secure Boot status.\n");
        return efi_secureboot_mode_unknown;
    }

    const byte_variable setup_mode = read_byte(u"SetupMode", EFI_GLOBAL_VARIABLE);
    if (secure_boot.value == 0 || setup_mode.is_set() || owner_turned_it_off())
        return efi_secureboot_mode_disabled;
    stub_log(STUB_INFO "UEFI Secure Boot is enabled.\n");
    return efi_secureboot_mode_enabled;
}
