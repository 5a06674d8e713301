#include "rigs/firmware/apple.h"

#include <algorithm>
#include <numeric>

#include <gtest/gtest.h>

#include "base/memory.h"

namespace sim {

apple_protocols::apple_protocols(firmware& owner, u64 properties_version, u64 set_os_version) {
    owner.set_vendor(u"Apple");
    const u64 handle = owner.new_handle();

    const u64 self = owner.add_protocol(handle, make_guid("91bd12fe-f6c3-44fb-a5b7-5122ab303ae0"));
    owner.member(self, member_at(0)).set(properties_version);
    owner.member(self, member_at(0x08)).set(all_ones);
    owner.bind(self, {0x20, 0x10}, "GetAllProperties", [this, self](arguments& in) {
        EXPECT_EQ(in.word(), self);
        u8* buffer = in.pointer<u8>();
        const u32 room = std::exchange(*in.pointer<u32>(), properties.size());
        if (!buffer || room < properties.size())
            return efi_status::buffer_too_small;
        std::ranges::copy(properties, buffer);
        return efi_status::success;
    });

    const u64 set_os =
        owner.add_protocol(handle, make_guid("c5c5da95-7d5c-45e6-b2f1-3fd52bb10077"));
    *pointer_to<u64>(set_os) = set_os_version;
    const auto note = [this](const std::string& what) {
        return [this, what](arguments& in) {
            announced.push_back(what + " " + in.pointer<char>());
            return efi_status::success;
        };
    };
    owner.bind(set_os, {8, 8}, "SetOsVersion", note("version"));
    owner.bind(set_os, {16, 12}, "SetOsVendor", note("vendor"));
}

bytes smbios_structure(u8 type, const std::vector<std::string>& strings) {
    bytes structure{type, 8, 0, 0, 1, 2, 0, 0};
    for (const std::string& text : strings)
        structure.insert(structure.end(), text.c_str(), text.c_str() + text.size() + 1);
    structure.resize(structure.size() + (strings.empty() ? 2 : 1));
    return structure;
}

void add_smbios_protocol(firmware& owner, const bytes& system_information) {
    const u64 record =
        owner.memory.reserve_copy(system_information.data(), system_information.size());
    const u64 self =
        owner.add_protocol(owner.new_handle(), make_guid("03583ff6-cb36-4940-947e-b9b39f4afaf7"));
    owner.bind(self, {0x18, 0x0c}, "GetNext", [self, record](arguments& in) {
        EXPECT_EQ(in.word(), self);
        EXPECT_EQ(*in.pointer<u16>(), 0xfffe);
        if (*in.pointer<u8>() != 1)
            return efi_status::not_found;
        in.place().set(record);
        EXPECT_EQ(in.word(), 0U);
        return efi_status::success;
    });
}

u8* add_smbios_table(firmware& owner, const bytes& structures) {
    constexpr u8 length = 31;
    u8* entry = pointer_to<u8>(owner.memory.reserve(length));
    std::copy_n("_SM_", 4, entry);
    entry[5] = length;
    std::copy_n("_DMI_", 5, entry + 16);
    store<u16>(entry + 22, structures.size());
    store<u32>(entry + 24, owner.memory.reserve_low_copy(structures.data(), structures.size()));
    entry[21] = -std::accumulate(entry + 16, entry + length, 0);
    entry[4] = -std::accumulate(entry, entry + length, 0);
    owner.install_table(make_guid("eb9d2d31-2d88-11d3-9a16-0090273fc14d"), address_of(entry));
    return entry;
}

}  // namespace sim
