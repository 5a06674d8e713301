/*
 * Finds SMBIOS records in two ways: by asking the firmware's protocol, or by checking the entry
 * point and walking the raw table. A record found either way can go to smbios_record_string, which
 * reads the strings stored right behind the record's fixed part.
 */
#include "firmware_stub/smbios.h"

#include "base/c_library.h"
#include "firmware_stub/services.h"

namespace {

constexpr method<efi_status(efi_smbios* self, u16* handle, const smbios_type* type,
                            out<const smbios_record*> record, out<efi_handle> producer)>
    get_next{3};

bool adds_up_to_zero(const void* first, size_t size) {
    // Eight bits wide on purpose: the sum wraps, so 0xff and 0x01 add up to zero.
    u8 sum = 0;
    for (const u8 byte : std::span(static_cast<const u8*>(first), size))
        sum += byte;
    return sum == 0;
}

bool is_valid(const smbios_entry_point& entry) {
    // The anchors are compared first, so entry.length is used only once the block looks like an
    // entry point.
    return entry.anchor == smbios_anchor &&
           entry.intermediate.anchor == smbios_intermediate_anchor &&
           adds_up_to_zero(&entry, entry.length) &&
           adds_up_to_zero(&entry.intermediate, sizeof entry.intermediate);
}

// Past the two NULs that end the record's strings.
u64 end_of_record(const smbios_record& record, u64 table_end) {
    // For a record at 0x1000 with length 0x18 and the one string "A", the scan starts at 0x1018,
    // stops at 0x1019 and gives 0x101b. Without a double NUL the result reaches the table's end,
    // which ends the caller's loop.
    u64 next = address_of(&record) + record.length;
    while (next + 1 < table_end && (*pointer_to<u8>(next) != 0 || *pointer_to<u8>(next + 1) != 0))
        ++next;
    return next + 2;
}

}  // namespace

const smbios_record* smbios_find_record(smbios_type type) {
    constexpr u16 from_the_start = 0xfffe;
    auto* smbios = find_protocol<efi_smbios>();
    u16 handle = from_the_start;
    const smbios_record* record;
    if (!smbios || failed(get_next(smbios, &handle, &type, &record, nullptr)))
        return nullptr;
    return record;
}

const smbios_record* smbios_find_in_table(smbios_type type) {
    const auto* entry = static_cast<smbios_entry_point*>(find_config_table(SMBIOS_TABLE_GUID));
    if (!entry || !is_valid(*entry))
        return nullptr;

    const memory_region table{entry->intermediate.table_address, entry->intermediate.table_length};
    // Each step moves on by at least the two NULs, so even a record of length 0 cannot hold up the
    // walk.
    for (u64 next = table.start; next + sizeof(smbios_record) < table.end();) {
        const auto& record = *pointer_to<const smbios_record>(next);
        if (record.type == type)
            return &record;
        if (record.type == smbios_type::end_of_table)
            break;
        next = end_of_record(record, table.end());
    }
    return nullptr;
}

const char* smbios_record_string(const smbios_record* record, const u8* number) {
    if (!record)
        return nullptr;
    const char* text = pointer_to<const char>(address_of(record) + record->length);
    // An empty string ends the list, so asking for number 3 of two strings gives null.
    for (int position = 1; *text != '\0'; ++position, text += strlen(text) + 1)
        if (position >= *number)
            return text;
    return nullptr;
}
