// The firmware's services, and the ways to its protocols and configuration tables.
#pragma once

#include <string_view>

#include "firmware_stub/call.h"

namespace efi {

inline constexpr boot_service<allocate_type, memory_type, uintn, u64*> allocate_pages{2};
inline constexpr boot_service<u64, uintn> free_pages{3};
inline constexpr boot_service<size_t*, void*, out<size_t>, out<size_t>, u32*> get_memory_map{4};
inline constexpr boot_service<memory_type, uintn, out<void*>> allocate_pool{5};
inline constexpr boot_service<const void*> free_pool{6};
inline constexpr boot_service<u32, uintn, const void*, void*, out<efi_event>> create_event{7};
inline constexpr boot_service<efi_event, u32, u64> set_timer{8};
inline constexpr boot_service<uintn, const void*, out<size_t>> wait_for_event{9};
inline constexpr boot_service<efi_event> close_event{11};
inline constexpr boot_service<efi_handle, const efi_guid*, out<void*>> handle_protocol{16};
inline constexpr boot_service<const efi_guid*, const efi_device_path**, out<efi_handle>>
    locate_device_path{20};
inline constexpr boot_service<const efi_guid*, const void*> install_configuration_table{21};
inline constexpr boot_service<efi_handle, efi_status, uintn, const char16_t*> exit{24};
inline constexpr boot_service<efi_handle, uintn> exit_boot_services{26};
inline constexpr boot_service<uintn> stall{28};
inline constexpr boot_service<efi_handle, efi_handle, efi_handle> disconnect_controller{31};
inline constexpr boot_service<u32, const efi_guid*, const void*, out<size_t>, out<void*>>
    locate_handle_buffer{36};
inline constexpr boot_service<const efi_guid*, const void*, out<void*>> locate_protocol{37};

}  // namespace efi

// Name, vendor, attributes, size and data. Writing a size of 0 deletes the variable.
inline constexpr runtime_service<const char16_t*, const efi_guid*, u32*, size_t*, void*>
    read_variable{6};
inline constexpr runtime_service<const char16_t*, const efi_guid*, u32, uintn, const void*>
    write_variable{8};

// The next three leave `protocol` null when they fail.

template <typename Protocol>
efi_status locate_protocol(Protocol*& protocol) {
    void* found;
    const efi_status status = efi::locate_protocol(&Protocol::guid, nullptr, &found);
    protocol = failed(status) ? nullptr : static_cast<Protocol*>(found);
    return status;
}

template <typename Protocol>
efi_status open_protocol(efi_handle handle, Protocol*& protocol) {
    void* found;
    const efi_status status = efi::handle_protocol(handle, &Protocol::guid, &found);
    protocol = failed(status) ? nullptr : static_cast<Protocol*>(found);
    return status;
}

// Opens it on the device that `path` leads through, and steps `path` past that device.
template <typename Protocol>
efi_status open_protocol_on_path(const efi_device_path*& path, Protocol*& protocol) {
    protocol = nullptr;
    efi_handle device;
    const efi_status status = efi::locate_device_path(&Protocol::guid, &path, &device);
    return failed(status) ? status : open_protocol(device, protocol);
}

// Null when the firmware has none.
template <typename Protocol>
Protocol* find_protocol() {
    Protocol* protocol;
    locate_protocol(protocol);
    return protocol;
}

// The first table with this GUID, or null.
void* find_config_table(const efi_guid& guid);

// A null `table` removes the entry.
efi_status install_table(const efi_guid& guid, const void* table);

bool firmware_vendor_is(std::u16string_view name);
