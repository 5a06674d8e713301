#include "firmware_stub/event_log.h"

#include <algorithm>
#include <optional>

#include "base/c_library.h"
#include "firmware_stub/log.h"
#include "firmware_stub/memory.h"

namespace {

constexpr method<efi_status(efi_measurement* self, event_log_format format, u64* location,
                            u64* last_entry, u8* truncated)>
    get_event_log{1};

// Empty unless `first` is the header of a crypto-agile log.
std::span<const tcg_efi_specid_event_algs> algorithms_of(const tcg_pcr_event& first) {
    const auto& specid = items_after<tcg_efi_specid_event_head>(first, 1).front();
    if (first.pcr_idx != 0 || first.event_type != tcg_event_type::no_action ||
        first.digest != decltype(first.digest){} || specid.signature != tcg_specid_signature)
        return {};
    return items_after<tcg_efi_specid_event_algs>(specid, specid.num_algs);
}

struct firmware_log {
    event_log_format format;
    u64 location;
    u64 last_entry;  // 0 for an empty log.
    const efi_tcg2_final_events_table* final_events;

    const tcg_pcr_event& first() const { return *pointer_to<tcg_pcr_event>(location); }

    u64 event_size_at(u64 address) const {
        if (format == event_log_format::crypto_agile)
            return tpm2_event_size(*pointer_to<tcg_pcr_event2_head>(address), first());
        return sizeof(tcg_pcr_event) + pointer_to<tcg_pcr_event>(address)->event_size;
    }

    u64 size() const {
        return last_entry == 0 ? 0 : last_entry - location + event_size_at(last_entry);
    }

    u64 final_events_size() const {
        u64 total = 0;
        for (s32 left = final_events ? static_cast<s32>(final_events->nr_events) : 0; left > 0;
             --left) {
            const u64 event_size = event_size_at(address_of(final_events + 1) + total);
            if (event_size == 0)
                break;
            total += event_size;
        }
        return total;
    }
};

template <typename Protocol>
std::optional<firmware_log> ask_for_log(Protocol* protocol, event_log_format format) {
    firmware_log log{.format = format};
    u8 truncated;
    if (failed(get_event_log(protocol, format, &log.location, &log.last_entry, &truncated)) ||
        log.location == 0)
        return std::nullopt;
    if (format == event_log_format::crypto_agile)
        log.final_events =
            static_cast<efi_tcg2_final_events_table*>(find_config_table(Protocol::final_events));
    return log;
}

std::optional<firmware_log> find_log() {
    if (auto* tpm = find_protocol<efi_tcg2>()) {
        const std::optional log = ask_for_log(tpm, event_log_format::crypto_agile);
        return log ? log : ask_for_log(tpm, event_log_format::tcg_1_2);
    }
    if (auto* registers = find_protocol<efi_cc_measurement>())
        return ask_for_log(registers, event_log_format::crypto_agile);
    return std::nullopt;
}

}  // namespace

u64 tpm2_event_size(const tcg_pcr_event2_head& event, const tcg_pcr_event& first) {
    const std::span algorithms = algorithms_of(first);
    if (algorithms.empty() || event.count != algorithms.size())
        return 0;

    u64 next = address_of(&event + 1);
    for (u32 i = 0; i < event.count; ++i) {
        const u16 id = pointer_to<tpm_digest>(next)->alg_id;
        const auto algorithm = std::find_if(algorithms.begin(), algorithms.end(),
                                            [id](const auto& known) { return known.alg_id == id; });
        if (algorithm == algorithms.end())
            return 0;
        next += sizeof(tpm_digest) + algorithm->digest_size;
    }

    const u32 data_size = pointer_to<tcg_event_field>(next)->event_size;
    if (event.event_type == tcg_event_type{} && data_size == 0)
        return 0;
    return next + sizeof(tcg_event_field) + data_size - address_of(&event);
}

void install_event_log_table() {
    const std::optional log = find_log();
    if (!log)
        return;

    const u64 log_size = log->size();
    const u64 table_size = sizeof(nevra_efi_tpm_eventlog) + log_size;
    pool_block<nevra_efi_tpm_eventlog> table;
    if (failed(table.allocate(memory_type::acpi_reclaim, table_size))) {
        stub_log(STUB_ERROR "Unable to allocate memory for event log\n");
        return;
    }
    memset(table.get(), 0, table_size);
    table->size = low_half(log_size);
    table->final_events_preboot_size = low_half(log->final_events_size());
    table->version = static_cast<u8>(log->format);
    memcpy(table->log(), pointer_to(log->location), log_size);

    if (!failed(install_table(BOOT_EVENT_LOG_GUID, table.get())))
        table.release();  // The core owns it from here.
}
