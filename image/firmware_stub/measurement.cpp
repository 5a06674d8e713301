#include "firmware_stub/measurement.h"

#include "base/c_library.h"
#include "firmware_stub/log.h"
#include "firmware_stub/memory.h"
#include "formats/tcg.h"

namespace {

constexpr method<efi_status(efi_measurement* self, u64 flags, u64 data_address, u64 data_size,
                            const tagged_measurement* event)>
    hash_log_extend_event{2};

constexpr method<efi_status(efi_cc_measurement* self, u32 pcr, u32* register_index)>
    map_pcr_to_mr_index{3};

struct event_description {
    template <size_t Length>
    consteval event_description(u32 pcr_index, u32 event_id, const char (&description)[Length])
        : pcr(pcr_index), tag{event_id, Length} {
        for (size_t i = 0; i < Length; ++i)
            text[i] = description[i];
    }

    u32 pcr;
    tcg_tagged_event tag;
    char text[52]{};
};

constexpr u32 boot_data_pcr = 9;

constexpr event_description tagged_event_desc[] = {
    {boot_data_pcr, 0x8f3b22ec, "Nevra initrd"},
    {boot_data_pcr, 0x8f3b22ed, "LOADED_IMAGE::LoadOptions"},
};

efi_status extend(efi_measurement* protocol, u32 register_index, memory_region blob,
                  const event_description& description) {
    constexpr u64 no_flags = 0;
    const u32 size = sizeof(tagged_measurement) + description.tag.data_size;
    pool_block<tagged_measurement> record;
    if (const efi_status status = record.allocate(memory_type::loader_data, size); failed(status))
        return status;

    *record = {
        .size = size,
        .header = {.register_index = register_index, .event_type = tcg_event_type::event_tag},
        .event = description.tag};
    memcpy(record.get() + 1, description.text, description.tag.data_size);
    return hash_log_extend_event(protocol, no_flags, blob.start, blob.size, record.get());
}

efi_status extend_mapped(efi_cc_measurement* protocol, memory_region blob,
                         const event_description& description) {
    u32 register_index = 0;
    const efi_status status = map_pcr_to_mr_index(protocol, description.pcr, &register_index);
    return failed(status) ? status : extend(protocol, register_index, blob, description);
}

}  // namespace

efi_status tpm_log_tagged_blob(u64 address, u64 size, tagged_event event) {
    const auto index = static_cast<int>(event);
    const event_description& description = tagged_event_desc[index];

    efi_status status;
    if (auto* tpm = find_protocol<efi_tcg2>())
        status = extend(tpm, description.pcr, {address, size}, description);
    else if (auto* registers = find_protocol<efi_cc_measurement>())
        status = extend_mapped(registers, {address, size}, description);
    else
        return efi_status::unsupported;

    if (failed(status))
        stub_log(STUB_WARNING "Failed to measure data for event %d: 0x%lx\n", index, status);
    return status;
}

void request_memory_overwrite() {
    using namespace variable_attribute;
    static constexpr char16_t name[] = u"MemoryOverwriteRequestControl";
    const efi_guid* vendor = &MEMORY_ONLY_RESET_CONTROL_GUID;

    size_t size = 0;
    if (read_variable(name, vendor, nullptr, &size, nullptr) == efi_status::not_found)
        return;
    const u8 clear_memory = 1;
    write_variable(name, vendor, non_volatile | boot_service_access | runtime_access,
                   sizeof clear_memory, &clear_memory);
}
