/*
 * Looks things up in the firmware's system table, whose fields are read through FIRMWARE_FIELD
 * because their word size depends on the firmware.
 */
#include "firmware_stub/services.h"

void* find_config_table(const efi_guid& guid) {
    const u64 tables = FIRMWARE_FIELD(stub_systab, tables);
    // Read as signed, so a count with its top bit set is treated as no tables.
    const auto count = static_cast<s32>(FIRMWARE_FIELD(stub_systab, nr_tables));
    if (count <= 0)
        return nullptr;
    return pointer_to(with_firmware_word(
        [&]<typename Word>(Word) { return config_table_for<Word>(guid, tables, count); }));
}

efi_status install_table(const efi_guid& guid, const void* table) {
    return efi::install_configuration_table(&guid, table);
}

bool firmware_vendor_is(std::u16string_view name) {
    const auto* vendor = pointer_to<const char16_t>(FIRMWARE_FIELD(stub_systab, fw_vendor));
    // A null vendor must be ruled out first, as comparing would read through it.
    return vendor && name == vendor;
}
