#include "rigs/firmware/devices.h"

#include <gtest/gtest.h>

namespace sim {

display::display(firmware& owner, std::vector<gop_mode_info> modes, u32 first_mode,
                 u64 frame_buffer)
    : owner_(owner), modes_(std::move(modes)), handle_(owner.new_handle()),
      state_(pointer_to<u32>(owner.memory.reserve(0x28))) {
    state_[0] = modes_.size();
    *pointer_to<u64>(owner.member(address_of(state_), {0x18, 0x10}).address) = frame_buffer;
    enter(first_mode);

    const u64 self = owner.add_protocol(handle_, make_guid("9042a9de-23dc-4a38-96fb-7aded080516a"));
    owner.member(self, member_at(0x18)).set(address_of(state_));
    owner.bind(self, member_at(0), "QueryMode", [this, self](arguments& in) {
        EXPECT_EQ(in.word(), self);
        const gop_mode_info& info = modes_.at(in.word());
        const u64 copy = owner_.memory.allocate_pool(memory_type::boot_services_data, sizeof info);
        *pointer_to<gop_mode_info>(copy) = info;
        in.place().set(sizeof info);
        in.place().set(copy);
        return efi_status::success;
    });
    owner.bind(self, member_at(0x08), "SetMode", [this, self](arguments& in) {
        EXPECT_EQ(in.word(), self);
        enter(in.word());
        return efi_status::success;
    });
}

void display::enter(u32 mode) {
    state_[1] = mode;
    owner_.member(address_of(state_), {0x08, 0x08})
        .set(owner_.memory.reserve_copy(&modes_.at(mode), sizeof(gop_mode_info)));
}

void display::mark_as_console() {
    owner_.add_protocol(handle_, make_guid("d3b36f2c-d551-11d4-9a46-0090273fc14d"), 0);
}

void display::add_edid(const efi_guid& guid, const bytes& edid) {
    const u64 record = owner_.add_protocol(handle_, guid);
    *pointer_to<u32>(record) = edid.size();
    owner_.member(record, member_at(0x08))
        .set(owner_.memory.reserve_copy(edid.data(), edid.size()));
}

void display::add_active_edid(const bytes& edid) {
    add_edid(make_guid("bd8c1056-9f36-44ec-92a8-a6337f817986"), edid);
}

void display::add_discovered_edid(const bytes& edid) {
    add_edid(make_guid("1c0c34f6-d380-41fa-a049-8ad06c1a66aa"), edid);
}

keyboard::keyboard(firmware& owner) {
    const u64 self = owner.memory.reserve(0x18);
    const u64 key_event = owner.new_handle();
    owner.member(owner.system_table, {0x30, 0x24}).set(self);
    owner.member(self, member_at(0x10)).set(key_event);
    owner.bind(self, member_at(0x08), "ReadKeyStroke", [this, self](arguments& in) {
        EXPECT_EQ(in.word(), self);
        *in.pointer<efi_input_key>() = {0, u'k'};
        return std::exchange(key_pressed, false) ? efi_status::success : efi_status::not_ready;
    });

    const u64 services = owner.boot_services;
    owner.bind(services, service_at(0x50), "CreateEvent", [this, &owner](arguments& in) {
        EXPECT_EQ(in.word(), 0x80000000U) << "a timer";
        in.word();
        EXPECT_EQ(in.word(), 0U) << "no notification";
        in.word();
        in.place().set(open_timers.emplace(owner.new_handle(), 0).first->first);
        return efi_status::success;
    });
    owner.bind(services, service_at(0x58), "SetTimer", [this](arguments& in) {
        u64& due = open_timers.at(in.word());
        EXPECT_EQ(in.word(), 2U) << "relative";
        due = in.wide();
        return efi_status::success;
    });
    owner.bind(services, service_at(0x60), "WaitForEvent", [this, key_event](arguments& in) {
        EXPECT_EQ(in.word(), 2U);
        const word_place events = in.place();
        EXPECT_EQ(events[0].get(), key_event);
        const u64 due = open_timers.at(events[1].get());
        EXPECT_NE(due, 0U) << "a wait that might never end";
        microseconds_waited += key_pressed ? 0 : due / 10;
        in.place().set(key_pressed ? 0 : 1);
        return efi_status::success;
    });
    owner.bind(services, service_at(0x70), "CloseEvent", [this](arguments& in) {
        EXPECT_EQ(open_timers.erase(in.word()), 1U);
        return efi_status::success;
    });
    owner.bind(services, service_at(0xf8), "Stall", [this](arguments& in) {
        microseconds_waited += in.word();
        return efi_status::success;
    });
}

pci_bus::pci_bus(firmware& owner) : owner_(owner) {
    owner.bind(owner.boot_services, service_at(0x110), "DisconnectController",
               [this](arguments& in) {
                   devices_.at(in.word()).connected = false;
                   EXPECT_EQ(in.word(), 0U);
                   EXPECT_EQ(in.word(), 0U);
                   return efi_status::success;
               });
}

pci_bus::device& pci_bus::add(device added) {
    const u16 number = devices_.size();
    const u64 handle = owner_.new_handle();
    device& card = devices_[handle] = std::move(added);

    const u64 self = owner_.add_protocol(handle, make_guid("4cf5b200-68b8-4ca5-9eec-b23e3f50029a"));
    *pointer_to<u64>(owner_.member(self, {0x90, 0x48}).address) = card.rom.size();
    owner_.member(self, {0x98, 0x50})
        .set(owner_.memory.reserve_copy(card.rom.data(), card.rom.size()));

    const auto take_offset = [self](arguments& in) {
        EXPECT_EQ(in.word(), self);
        EXPECT_EQ(in.word(), 1U) << "the width";
        const u64 offset = in.word();
        EXPECT_EQ(in.word(), 1U) << "the count";
        return offset;
    };
    owner_.bind(self, {0x30, 0x18}, "Pci.Read", [=, &card](arguments& in) {
        const std::map<u64, u16> words{
            {0, 0x1af4}, {2, 0x100 + number}, {4, card.command}, {0x0a, card.device_class}};
        const u64 offset = take_offset(in);
        *in.pointer<u16>() = words.at(offset);
        return efi_status::success;
    });
    owner_.bind(self, {0x38, 0x1c}, "Pci.Write", [=, &card](arguments& in) {
        EXPECT_EQ(take_offset(in), 4U);
        card.command = *in.pointer<u16>();
        return efi_status::success;
    });
    owner_.bind(self, {0x70, 0x38}, "GetLocation", [=, &card](arguments& in) {
        EXPECT_EQ(in.word(), self);
        for (const u64 value : {u64{1}, card.bus, u64{number}, u64{2}})
            in.place().set(value);
        return efi_status::success;
    });
    return card;
}

}  // namespace sim
