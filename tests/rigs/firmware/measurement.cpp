/*
 * Plays the firmware's side of measured boot. The protocol's handlers serve the event logs that a
 * test puts in `logs` and keep what the caller measures in `measurements`, while a separate table
 * holds the final events. The free functions build raw events in the old and the agile format for
 * a test to fill both with.
 */
#include "rigs/firmware/measurement.h"

#include <gtest/gtest.h>

#include "base/memory.h"

namespace sim {

measurer::measurer(firmware& owner, kind which) : owner_(owner), kind_(which) {
    const u64 self = owner.add_protocol(
        owner.new_handle(), which == kind::tpm ? make_guid("607f766c-7455-42be-930b-e4d76db2720f")
                                               : make_guid("96751a3d-72f4-41a6-a794-ed5d0e67ae6b"));
    owner.bind(self, member_at(0x08), "GetEventLog", [this, self](arguments& in) {
        EXPECT_EQ(in.word(), self);
        return get_event_log(in);
    });
    owner.bind(self, member_at(0x10), "HashLogExtendEvent", [this, self](arguments& in) {
        EXPECT_EQ(in.word(), self);
        EXPECT_EQ(in.wide(), 0U) << "the flags";
        // Braces evaluate from left to right, so the address is read before the size, as the
        // caller passes them.
        const memory_region data{in.wide(), in.wide()};
        const u64 record = in.word();
        measurements.push_back(
            {bytes_at(data.start, data.size), bytes_at(record, load<u32>(pointer_to(record)))});
        return efi_status::success;
    });
    if (which == kind::confidential)
        owner.bind(self, member_at(0x18), "MapPcrToMrIndex", [self](arguments& in) {
            EXPECT_EQ(in.word(), self);
            const u32 pcr = in.word();
            *in.pointer<u32>() = register_for(pcr);
            return efi_status::success;
        });
}

// The handler has already consumed `this`, so the format comes next, and an unknown one is refused
// before an output is written. For events of 32 and 60 bytes the last entry is at `location` + 92
// - 60; an empty log gives 0 and leaves `back()` uncalled.
efi_status measurer::get_event_log(arguments& in) {
    const auto log = logs.find(in.word());
    if (log == logs.end())
        return efi_status::invalid_parameter;
    const bytes all = joined(log->second);
    const u64 location = owner_.memory.reserve_copy(all.data(), all.size());
    *in.pointer<u64>() = location;
    *in.pointer<u64>() = all.empty() ? 0 : location + all.size() - log->second.back().size();
    *in.pointer<u8>() = 1;
    return efi_status::success;
}

// `count` is written as given and not compared with `events`, so a table can claim another number
// than it holds.
void measurer::install_final_events(u64 count, const std::vector<bytes>& events) {
    bytes table;
    append_bytes(table, u64{1});
    append_bytes(table, count);
    table = joined({table, joined(events)});
    owner_.install_table(kind_ == kind::tpm ? make_guid("1e2ed096-30e2-4254-bd89-863bbef82325")
                                            : make_guid("dd4a4648-2de7-4665-964d-21d9ef5fb446"),
                         owner_.memory.reserve_copy(table.data(), table.size()));
}

bytes old_style_event(u32 type, const bytes& data) {
    bytes head(4);
    append_bytes(head, type);
    head.resize(28);
    append_bytes<u32>(head, data.size());
    return joined({head, data});
}

bytes agile_header(std::string_view signature) {
    bytes data(signature.begin(), signature.end());
    data.resize(24);
    append_bytes<u32>(data, 2);
    append_bytes<u16[4]>(data, {4, 20, 11, 32});
    data.push_back(0);
    return old_style_event(3, data);
}

// With the default algorithms this takes 12 + (2 + 20) + (2 + 32) + 4 = 72 bytes plus the data. An
// algorithm other than 4 gets a 32-byte digest.
bytes agile_event(size_t data_size, u32 type, const std::vector<u16>& algorithms) {
    bytes event;
    append_bytes<u32[3]>(event, {9, type, static_cast<u32>(algorithms.size())});
    for (const u16 algorithm : algorithms) {
        append_bytes(event, algorithm);
        event = joined({event, pattern(algorithm == 4 ? 20 : 32)});
    }
    append_bytes<u32>(event, data_size);
    return joined({event, pattern(data_size)});
}

}  // namespace sim
