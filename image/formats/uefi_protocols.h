// The UEFI protocols and service tables, as far as they are used.
//
// A protocol's `layout` is its record as the firmware lays it out, where `Word` is u64, or u32 for
// 32-bit firmware. A function's slot is its index in the layout's `functions`, counted from 0.
#pragma once

#include "formats/uefi_tables.h"

using efi_handle = struct efi_handle_object*;
using efi_event = struct efi_event_object*;

// A unit of the firmware's text, which need not be aligned.
struct [[gnu::packed]] utf16_unit {
    char16_t value;

    operator char16_t() const { return value; }
};

// The boot, runtime or DXE services.
struct efi_service_table {
    template <typename Word>
    struct layout {
        efi_table_header hdr;
        Word functions[];
    };

    efi_table_header hdr;
};
static_assert(offsetof(efi_service_table::layout<u64>, functions) == 24);
static_assert(offsetof(efi_service_table::layout<u32>, functions) == 24);

enum class allocate_type : u32 { any_pages = 0, max_address = 1, address = 2 };

inline constexpr efi_guid EFI_GLOBAL_VARIABLE = make_guid("8be4df61-93ca-11d2-aa0d-00e098032b8c");

namespace variable_attribute {
inline constexpr u32 non_volatile = bit(0);
inline constexpr u32 boot_service_access = bit(1);
inline constexpr u32 runtime_access = bit(2);
}  // namespace variable_attribute

struct efi_text_output {
    template <typename Word>
    struct layout {
        Word functions[2];  // Reset, OutputString.
    };
};

struct efi_loaded_image {
    static constexpr efi_guid guid = make_guid("5b1b31a1-9562-11d2-8e3f-00a0c969723b");

    template <typename Word>
    struct layout {
        u32 revision;
        Word parent_handle;
        Word system_table;
        Word device_handle;
        Word file_path;
        Word reserved;
        u32 load_options_size;
        Word load_options;
    };
};
static_assert(offsetof(efi_loaded_image::layout<u64>, device_handle) == 0x18);
static_assert(offsetof(efi_loaded_image::layout<u64>, load_options_size) == 0x30);
static_assert(offsetof(efi_loaded_image::layout<u64>, load_options) == 0x38);
static_assert(offsetof(efi_loaded_image::layout<u32>, device_handle) == 0x0c);
static_assert(offsetof(efi_loaded_image::layout<u32>, load_options_size) == 0x18);
static_assert(offsetof(efi_loaded_image::layout<u32>, load_options) == 0x1c);

// A boot manager's entry. A description, a device path and optional data follow.
struct [[gnu::packed]] efi_load_option {
    static constexpr u32 active = bit(0);
    static constexpr u32 hidden = bit(3);
    static constexpr u32 category = 0x1f00;

    u32 attributes;
    u16 file_path_list_length;
};
static_assert(offsetof(efi_load_option, file_path_list_length) == 4);
static_assert(sizeof(efi_load_option) == 6);

// The head of a node of a device path; `length` includes it.
struct [[gnu::packed]] efi_device_path {
    static constexpr u8 type_media = 4;
    static constexpr u8 media_vendor = 3;
    static constexpr u8 media_file_path = 4;
    static constexpr u8 type_end = 0x7f;
    static constexpr u8 end_entire_path = 0xff;

    u8 type;
    u8 sub_type;
    u16 length;

    bool ends_path() const {
        return bit_field(type, 6, 0) == type_end && sub_type == end_entire_path;
    }
};
static_assert(offsetof(efi_device_path, type) == 0);
static_assert(offsetof(efi_device_path, sub_type) == 1);
static_assert(offsetof(efi_device_path, length) == 2);
static_assert(sizeof(efi_device_path) == 4);

// A whole device path that is known by a GUID alone.
struct efi_vendor_media_path {
    explicit constexpr efi_vendor_media_path(const efi_guid& name) : guid(name) {}

    efi_device_path vendor{efi_device_path::type_media, efi_device_path::media_vendor,
                           sizeof vendor + sizeof guid};
    efi_guid guid;
    efi_device_path end{efi_device_path::type_end, efi_device_path::end_entire_path, sizeof end};
};
static_assert(offsetof(efi_vendor_media_path, guid) == 4);
static_assert(offsetof(efi_vendor_media_path, end) == 20);
static_assert(sizeof(efi_vendor_media_path) == 24);

struct efi_device_path_from_text {
    static constexpr efi_guid guid = make_guid("05c99a21-c70f-4ad2-8a5f-35df3343f51e");

    template <typename Word>
    struct layout {
        Word functions[2];  // ConvertTextToDeviceNode, ConvertTextToDevicePath.
    };
};

struct efi_load_file2 {
    static constexpr efi_guid guid = make_guid("4006c0c1-fcb3-403e-996d-4a6c8724e06d");

    template <typename Word>
    struct layout {
        Word functions[1];  // LoadFile.
    };
};

struct efi_file_system {
    static constexpr efi_guid guid = make_guid("964e5b22-6459-11d2-8e39-00a0c969723b");

    template <typename Word>
    struct layout {
        u64 revision;
        Word functions[1];  // OpenVolume.
    };
};
static_assert(offsetof(efi_file_system::layout<u64>, functions) == 8);
static_assert(offsetof(efi_file_system::layout<u32>, functions) == 8);

struct efi_file {
    static constexpr u64 mode_read = bit(0);

    template <typename Word>
    struct layout {
        u64 revision;
        Word functions[8];  // Open, Close, Delete, Read, Write, GetPosition, SetPosition, GetInfo.
    };
};
static_assert(offsetof(efi_file::layout<u64>, functions) == 8);
static_assert(offsetof(efi_file::layout<u32>, functions) == 8);

// The file's name follows.
struct efi_file_info {
    static constexpr efi_guid guid = make_guid("09576e92-6d3f-11d2-8e39-00a0c969723b");

    u64 size;
    u64 file_size;
    u64 physical_size;
    u8 times[3][16];
    u64 attribute;
};
static_assert(offsetof(efi_file_info, file_size) == 8);
static_assert(sizeof(efi_file_info) == 80);

struct efi_rng {
    static constexpr efi_guid guid = make_guid("3152bca5-eade-433d-862e-c01cdc291f44");
    static constexpr efi_guid algorithm_raw = make_guid("e43176d7-b6e8-4827-b784-7ffdc4b68561");

    template <typename Word>
    struct layout {
        Word functions[2];  // GetInfo, GetRNG.
    };
};

struct efi_memory_attributes {
    static constexpr efi_guid guid = make_guid("f4560cf6-40ec-4b4a-a192-bf1d57d0b189");

    template <typename Word>
    struct layout {
        Word functions[3];  // Get, Set and ClearMemoryAttributes.
    };
};

inline constexpr efi_guid DXE_SERVICES_TABLE_GUID =
    make_guid("05ad34ba-6f02-4214-952e-4da0398e2bb9");
inline constexpr u64 dxe_services_signature = signature("DXE_SERV");

enum class gcd_memory_type : u32 { system_memory = 2, more_reliable = 5 };

struct efi_gcd_descriptor {
    u64 base_address;
    u64 length;
    u64 capabilities;
    u64 attributes;
    gcd_memory_type type;
    u64 handles[2];  // Room for either form.
};
static_assert(offsetof(efi_gcd_descriptor, base_address) == 0);
static_assert(offsetof(efi_gcd_descriptor, length) == 8);
static_assert(offsetof(efi_gcd_descriptor, attributes) == 24);
static_assert(offsetof(efi_gcd_descriptor, type) == 32);
static_assert(sizeof(efi_gcd_descriptor) == 56);

inline constexpr efi_guid MEMORY_ACCEPTANCE_PROTOCOL_GUID =
    make_guid("c5a010fe-38a7-4531-8a4a-0500d2fd1649");

struct efi_memory_acceptance {
    static constexpr efi_guid guid = MEMORY_ACCEPTANCE_PROTOCOL_GUID;

    template <typename Word>
    struct layout {
        Word functions[1];  // AllowUnacceptedMemory.
    };
};
