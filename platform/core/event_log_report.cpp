/*
 * Walks a TPM event log, prints its tagged events and reports how many bytes the walk covered. A
 * cursor moves through the log by means of take, which steps over each item it returns. The first
 * event is read differently from the rest: it lists the digest size of each algorithm, without
 * which the later events cannot be measured.
 */
#include "core/event_log_report.h"

#include "core/console.h"
#include "formats/tcg.h"

namespace {

constexpr u16 algorithm_sha256 = 0x0b;

using algorithm_list = std::span<const tcg_efi_specid_event_algs>;

// Returns a view into the log itself, not a copy, and moves next past it.
template <typename Item>
std::span<const Item> take(const u8*& next, size_t count = 1) {
    const std::span items(reinterpret_cast<const Item*>(next), count);
    next += items.size_bytes();
    return items;
}

size_t digest_size_of(u16 id, algorithm_list algorithms) {
    for (const tcg_efi_specid_event_algs& algorithm : algorithms)
        if (algorithm.alg_id == id)
            return algorithm.digest_size;
    return 0;
}

void report_tagged_event(u32 pcr, const u8* data, std::span<const u8> sha256) {
    const tcg_tagged_event& tag = take<tcg_tagged_event>(data)[0];
    // Taking the tag has moved data on to the text, which is printed by its length because no
    // terminator is relied on.
    print("  measurement: pcr %u tag %#x \"%.*s\" sha256 ", pcr, tag.id,
          static_cast<int>(tag.data_size), data);
    for (const u8 byte : sha256)
        print("%02x", byte);
    print("\n");
}

void take_event(const u8*& next, algorithm_list algorithms) {
    const tcg_pcr_event2_head& head = take<tcg_pcr_event2_head>(next)[0];
    std::span<const u8> sha256;
    for (u32 i = 0; i < head.count; ++i) {
        // A digest carries its algorithm's id but not its length, so the size is looked up in the
        // header's list.
        const u16 id = take<tpm_digest>(next)[0].alg_id;
        const std::span digest = take<u8>(next, digest_size_of(id, algorithms));
        if (id == algorithm_sha256)
            sha256 = digest;
    }
    const u32 data_size = take<tcg_event_field>(next)[0].event_size;
    const u8* data = take<u8>(next, data_size).data();
    if (head.event_type == tcg_event_type::event_tag)
        report_tagged_event(head.pcr_idx, data, sha256);
}

// Returns where the last event ends.
const u8* report_events(const u8* next, const u8* end) {
    const u32 header_size = take<tcg_pcr_event>(next)[0].event_size;
    const u8* header = take<u8>(next, header_size).data();
    const u32 count = take<tcg_efi_specid_event_head>(header)[0].num_algs;
    const algorithm_list algorithms = take<tcg_efi_specid_event_algs>(header, count);
    while (next < end)
        take_event(next, algorithms);
    return next;
}

}  // namespace

void report_event_log(const nevra_efi_tpm_eventlog& table) {
    // For other formats or an empty log the end stays at the start, and the walked length is 0.
    const u8* end = table.log();
    if (event_log_format{table.version} == event_log_format::crypto_agile && table.size != 0)
        end = report_events(table.log(), table.log() + table.size);
    // The walked length equals the size when the last event ends exactly where the log does.
    print("  event log: version %u size %u walked %ld\n", table.version, table.size,
          end - table.log());
}
