// Measured boot: the events of the TCG's PC Client log, and the protocols that keep it.
#pragma once

#include <array>

#include "formats/uefi_tables.h"

// What the two protocols have in common.
struct efi_measurement {
    template <typename Word>
    struct layout {
        // GetCapability, GetEventLog, HashLogExtendEvent, and one in which they differ.
        Word functions[4];
    };
};

struct efi_tcg2 : efi_measurement {
    static constexpr efi_guid guid = make_guid("607f766c-7455-42be-930b-e4d76db2720f");
    static constexpr efi_guid final_events = make_guid("1e2ed096-30e2-4254-bd89-863bbef82325");
};

// A confidential guest's measurement registers, in place of a TPM.
struct efi_cc_measurement : efi_measurement {
    static constexpr efi_guid guid = make_guid("96751a3d-72f4-41a6-a794-ed5d0e67ae6b");
    static constexpr efi_guid final_events = make_guid("dd4a4648-2de7-4665-964d-21d9ef5fb446");
};

enum class event_log_format : u8 { tcg_1_2 = 1, crypto_agile = 2 };

enum class tcg_event_type : u32 { no_action = 3, event_tag = 6 };

// The items that follow a record.
template <typename Item = u8, typename Record>
std::span<const Item> items_after(const Record& record, size_t count) {
    return {reinterpret_cast<const Item*>(&record + 1), count};
}

// An event of a TCG 1.2 log, and the first of a crypto-agile one. Its data follows.
struct [[gnu::packed]] tcg_pcr_event {
    u32 pcr_idx;
    tcg_event_type event_type;
    std::array<u8, 20> digest;
    u32 event_size;
};
static_assert(offsetof(tcg_pcr_event, pcr_idx) == 0);
static_assert(offsetof(tcg_pcr_event, event_type) == 4);
static_assert(offsetof(tcg_pcr_event, digest) == 8);
static_assert(offsetof(tcg_pcr_event, event_size) == 28);
static_assert(sizeof(tcg_pcr_event) == 32);

// That first event's data. `num_algs` digest sizes follow.
struct [[gnu::packed]] tcg_efi_specid_event_head {
    std::array<char, 16> signature;
    u32 platform_class;
    u8 spec_version_minor;
    u8 spec_version_major;
    u8 spec_errata;
    u8 uintnsize;
    u32 num_algs;
};
static_assert(offsetof(tcg_efi_specid_event_head, signature) == 0);
static_assert(offsetof(tcg_efi_specid_event_head, num_algs) == 24);
static_assert(sizeof(tcg_efi_specid_event_head) == 28);

inline constexpr std::array<char, 16> tcg_specid_signature{"Spec ID Event03"};

struct [[gnu::packed]] tcg_efi_specid_event_algs {
    u16 alg_id;
    u16 digest_size;
};
static_assert(offsetof(tcg_efi_specid_event_algs, digest_size) == 2);
static_assert(sizeof(tcg_efi_specid_event_algs) == 4);

// A later event: this head, `count` times a tpm_digest and its bytes, a tcg_event_field, the data.
struct [[gnu::packed]] tcg_pcr_event2_head {
    u32 pcr_idx;
    tcg_event_type event_type;
    u32 count;
};
static_assert(offsetof(tcg_pcr_event2_head, event_type) == 4);
static_assert(offsetof(tcg_pcr_event2_head, count) == 8);
static_assert(sizeof(tcg_pcr_event2_head) == 12);

struct [[gnu::packed]] tpm_digest {
    u16 alg_id;
};
static_assert(sizeof(tpm_digest) == 2);

struct [[gnu::packed]] tcg_event_field {
    u32 event_size;
};
static_assert(sizeof(tcg_event_field) == 4);

// Events logged since the log was first asked for. They follow.
struct efi_tcg2_final_events_table {
    u64 version;
    u64 nr_events;
};
static_assert(offsetof(efi_tcg2_final_events_table, nr_events) == 8);
static_assert(sizeof(efi_tcg2_final_events_table) == 16);

struct [[gnu::packed]] efi_tcg2_event_header {
    u32 header_size = sizeof(efi_tcg2_event_header);
    u16 header_version = 1;
    u32 register_index;
    tcg_event_type event_type;
};
static_assert(offsetof(efi_tcg2_event_header, header_size) == 0);
static_assert(offsetof(efi_tcg2_event_header, header_version) == 4);
static_assert(offsetof(efi_tcg2_event_header, register_index) == 6);
static_assert(offsetof(efi_tcg2_event_header, event_type) == 10);
static_assert(sizeof(efi_tcg2_event_header) == 14);

// The data of an event of type event_tag. A description follows.
struct [[gnu::packed]] tcg_tagged_event {
    u32 id;
    u32 data_size;
};
static_assert(offsetof(tcg_tagged_event, data_size) == 4);
static_assert(sizeof(tcg_tagged_event) == 8);

// What the firmware is given to log.
struct [[gnu::packed]] tagged_measurement {
    u32 size;  // With the description.
    efi_tcg2_event_header header;
    tcg_tagged_event event;
};
static_assert(offsetof(tagged_measurement, header) == 4);
static_assert(offsetof(tagged_measurement, event) == 18);
static_assert(sizeof(tagged_measurement) == 26);

inline constexpr efi_guid MEMORY_ONLY_RESET_CONTROL_GUID =
    make_guid("e20939be-32d4-41be-a150-897f85d49829");
