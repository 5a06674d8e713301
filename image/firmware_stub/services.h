// The firmware's services, and the ways to its protocols and configuration tables.
#pragma once

#include <string_view>

#include "firmware_stub/call.h"

namespace efi {

// The number in braces is the service's place in the firmware's table, counted from 0 after the
// table header; a wrong one would call another service. `address` is read as well as written: with
// allocate_type::address it holds the wanted start.
inline constexpr boot_service<efi_status(allocate_type how, memory_type type, uintn pages,
                                         u64* address)>
    allocate_pages{2};

// Takes the page count again, as the firmware does not remember it for the caller.
inline constexpr boot_service<efi_status(u64 address, uintn pages)> free_pages{3};

// `size` goes in as the buffer's size and comes back as the size needed, also when the buffer was
// too small. `descriptor_size` is the step between descriptors and may exceed the size of the
// structure known here.
inline constexpr boot_service<efi_status(size_t* size, void* descriptors, out<size_t> key,
                                         out<size_t> descriptor_size, u32* descriptor_version)>
    get_memory_map{4};

inline constexpr boot_service<efi_status(memory_type type, uintn size, out<void*> block)>
    allocate_pool{5};

// Needs no size, unlike free_pages.
inline constexpr boot_service<efi_status(const void* block)> free_pool{6};

// The event stays allocated until close_event.
inline constexpr boot_service<efi_status(u32 type, uintn notify_level, const void* notify_function,
                                         void* notify_context, out<efi_event> event)>
    create_event{7};

// One tick is 100 nanoseconds, so a second is 10,000,000 ticks.
inline constexpr boot_service<efi_status(efi_event event, u32 type, u64 ticks)> set_timer{8};

// `signalled` receives the index of the event in the array, not the event itself.
inline constexpr boot_service<efi_status(uintn count, const void* events, out<size_t> signalled)>
    wait_for_event{9};

inline constexpr boot_service<efi_status(efi_event event)> close_event{11};

inline constexpr boot_service<efi_status(efi_handle handle, const efi_guid* guid,
                                         out<void*> protocol)>
    handle_protocol{16};

// On success `path` is moved to the part that the found device does not cover.
inline constexpr boot_service<efi_status(const efi_guid* guid, const efi_device_path** path,
                                         out<efi_handle> device)>
    locate_device_path{20};

// The firmware keeps the pointer and makes no copy, so the table must stay allocated while it is
// installed.
inline constexpr boot_service<efi_status(const efi_guid* guid, const void* table)>
    install_configuration_table{21};

inline constexpr boot_service<efi_status(efi_handle image, efi_status status, uintn data_size,
                                         const char16_t* data)>
    exit{24};

// `map_key` must come from the latest get_memory_map; a change to the map in between makes the
// call fail. After success no boot service may be called.
inline constexpr boot_service<efi_status(efi_handle image, uintn map_key)> exit_boot_services{26};

inline constexpr boot_service<efi_status(uintn microseconds)> stall{28};

// A null driver stands for all drivers of the controller, a null child for all its children.
inline constexpr boot_service<efi_status(efi_handle controller, efi_handle driver,
                                         efi_handle child)>
    disconnect_controller{31};

// The firmware allocates the array of handles, and the caller gives it back with free_pool.
inline constexpr boot_service<efi_status(u32 search_type, const efi_guid* guid,
                                         const void* search_key, out<size_t> count,
                                         out<void*> handles)>
    locate_handle_buffer{36};

inline constexpr boot_service<efi_status(const efi_guid* guid, const void* registration,
                                         out<void*> protocol)>
    locate_protocol{37};

}  // namespace efi

// `size` works both ways, as in get_memory_map. `attributes` may be null when they are not wanted.
inline constexpr runtime_service<efi_status(const char16_t* name, const efi_guid* vendor,
                                            u32* attributes, size_t* size, void* data)>
    read_variable{6};

// A size of 0 deletes the variable.
inline constexpr runtime_service<efi_status(const char16_t* name, const efi_guid* vendor,
                                            u32 attributes, uintn size, const void* data)>
    write_variable{8};

// The next three leave `protocol` null when they fail.

template <typename Protocol>
efi_status locate_protocol(Protocol*& protocol) {
    // Left unset on purpose: it is read only after success, when the firmware has filled it.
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
    // Needed here because a failed search returns before open_protocol could set it.
    protocol = nullptr;
    efi_handle device;
    const efi_status status = efi::locate_device_path(&Protocol::guid, &path, &device);
    return failed(status) ? status : open_protocol(device, protocol);
}

// Null when the firmware has none.
template <typename Protocol>
Protocol* find_protocol() {
    Protocol* protocol;
    // The status can be dropped, since a failure leaves the pointer null.
    locate_protocol(protocol);
    return protocol;
}

// The first table with this GUID, or null.
void* find_config_table(const efi_guid& guid);

// A null `table` removes the entry.
efi_status install_table(const efi_guid& guid, const void* table);

// Compares the whole string, so a vendor name that merely begins with `name` does not match.
bool firmware_vendor_is(std::u16string_view name);
