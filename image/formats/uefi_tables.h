// The UEFI records that outlive boot services, and so are read on both roads.
// `Word` is the firmware's pointer size: u64, or u32 for 32-bit firmware.
#pragma once

#include <span>

#include "base/address.h"
#include "base/bits.h"

struct efi_guid {
    u32 data1;
    u16 data2;
    u16 data3;
    u8 data4[8];

    bool operator==(const efi_guid&) const = default;
};
static_assert(offsetof(efi_guid, data1) == 0);
static_assert(offsetof(efi_guid, data2) == 4);
static_assert(offsetof(efi_guid, data3) == 6);
static_assert(offsetof(efi_guid, data4) == 8);
static_assert(sizeof(efi_guid) == 16);

// A GUID from its usual text form, "8868e871-e4f1-11d3-bc22-0080c73c8881", in lower case.
consteval efi_guid make_guid(const char (&text)[37]) {
    const char* next = text;
    const auto take = [&next](size_t bytes) {
        if (*next == '-')
            ++next;
        u32 value = 0;
        for (size_t digits = 2 * bytes; digits > 0; --digits, ++next)
            value = value * 16 + (*next <= '9' ? *next - '0' : *next - 'a' + 10);
        return value;
    };
    efi_guid guid{take(4), static_cast<u16>(take(2)), static_cast<u16>(take(2))};
    for (u8& byte : guid.data4)
        byte = static_cast<u8>(take(1));
    return guid;
}

struct [[gnu::packed]] efi_table_header {
    u64 signature;
    u32 revision;
    u32 header_size;
    u32 crc32;
    u32 reserved;
};
static_assert(offsetof(efi_table_header, signature) == 0);
static_assert(offsetof(efi_table_header, revision) == 8);
static_assert(sizeof(efi_table_header) == 24);

inline constexpr u64 efi_system_table_signature = signature("IBI SYST");

template <typename Word>
struct efi_system_table {
    efi_table_header hdr;
    Word fw_vendor;
    u32 fw_revision;
    Word con_in_handle;
    Word con_in;
    Word con_out_handle;
    Word con_out;
    Word std_err_handle;
    Word std_err;
    Word runtime_services;
    Word boot_services;
    u32 nr_tables;  // The low half of a native word.
    Word tables;
};
using efi_system_table_64_t = efi_system_table<u64>;
using efi_system_table_32_t = efi_system_table<u32>;
static_assert(offsetof(efi_system_table_64_t, fw_vendor) == 0x18);
static_assert(offsetof(efi_system_table_64_t, con_in) == 0x30);
static_assert(offsetof(efi_system_table_64_t, con_out) == 0x40);
static_assert(offsetof(efi_system_table_64_t, runtime_services) == 0x58);
static_assert(offsetof(efi_system_table_64_t, boot_services) == 0x60);
static_assert(offsetof(efi_system_table_64_t, nr_tables) == 0x68);
static_assert(offsetof(efi_system_table_64_t, tables) == 0x70);
static_assert(offsetof(efi_system_table_32_t, fw_vendor) == 0x18);
static_assert(offsetof(efi_system_table_32_t, con_in) == 0x24);
static_assert(offsetof(efi_system_table_32_t, con_out) == 0x2c);
static_assert(offsetof(efi_system_table_32_t, runtime_services) == 0x38);
static_assert(offsetof(efi_system_table_32_t, boot_services) == 0x3c);
static_assert(offsetof(efi_system_table_32_t, nr_tables) == 0x40);
static_assert(offsetof(efi_system_table_32_t, tables) == 0x44);

template <typename Word>
struct efi_config_table {
    efi_guid guid;
    Word table;
};
using efi_config_table_64_t = efi_config_table<u64>;
using efi_config_table_32_t = efi_config_table<u32>;
static_assert(offsetof(efi_config_table_64_t, table) == 16);
static_assert(offsetof(efi_config_table_32_t, table) == 16);
static_assert(sizeof(efi_config_table_64_t) == 24);
static_assert(sizeof(efi_config_table_32_t) == 20);

// The table of the first of `count` entries at `address` that has this GUID, or 0.
template <typename Word>
u64 config_table_for(const efi_guid& guid, u64 address, u32 count) {
    for (const auto& entry : std::span(pointer_to<const efi_config_table<Word>>(address), count))
        if (entry.guid == guid)
            return entry.table;
    return 0;
}

enum class memory_type : u32 {
    reserved = 0,
    loader_code = 1,
    loader_data = 2,
    boot_services_code = 3,
    boot_services_data = 4,
    runtime_services_code = 5,
    runtime_services_data = 6,
    conventional = 7,
    unusable = 8,
    acpi_reclaim = 9,
    acpi_nvs = 10,
    memory_mapped_io = 11,
    memory_mapped_io_port_space = 12,
    pal_code = 13,
    persistent = 14,
    unaccepted = 15,
};

namespace memory_attribute {
inline constexpr u64 write_back = bit(3);
inline constexpr u64 execute_protected = bit(14);
inline constexpr u64 more_reliable = bit(16);
inline constexpr u64 read_only = bit(17);
inline constexpr u64 specific_purpose = bit(18);
inline constexpr u64 hot_pluggable = bit(20);
}  // namespace memory_attribute

struct [[gnu::packed]] efi_memory_descriptor {
    memory_type type;
    u32 padding;
    u64 physical_start;
    u64 virtual_start;
    u64 number_of_pages;
    u64 attribute;

    memory_region region() const { return {physical_start, number_of_pages * page_size}; }
};
static_assert(offsetof(efi_memory_descriptor, type) == 0);
static_assert(offsetof(efi_memory_descriptor, physical_start) == 8);
static_assert(offsetof(efi_memory_descriptor, virtual_start) == 16);
static_assert(offsetof(efi_memory_descriptor, number_of_pages) == 24);
static_assert(offsetof(efi_memory_descriptor, attribute) == 32);
static_assert(sizeof(efi_memory_descriptor) == 40);

// The descriptors of a memory map, as a range. They lie as far apart as the firmware says, which is
// usually more than their size.
class efi_memory_map {
public:
    struct iterator {
        u64 address;
        u64 stride;

        efi_memory_descriptor& operator*() const {
            return *pointer_to<efi_memory_descriptor>(address);
        }
        void operator++() { address += stride; }
        bool operator==(const iterator&) const = default;
    };

    efi_memory_map(u64 address, u64 bytes, u64 stride)
        : address_(address), stride_(stride), count_(stride == 0 ? 0 : bytes / stride) {}

    u64 size() const { return count_; }
    iterator begin() const { return {address_, stride_}; }
    iterator end() const { return {address_ + count_ * stride_, stride_}; }

private:
    u64 address_;
    u64 stride_;
    u64 count_;
};
