// The firmware, as seen by a loader of its own word size.
#pragma once

#include <span>

#include "formats/uefi_protocols.h"
#include "formats/uefi_status.h"

#ifdef __x86_64__
#define FIRMWARE_ABI [[gnu::ms_abi]]
#else
#define FIRMWARE_ABI
#endif

using word = uintptr_t;
using native_system_table = efi_system_table<word>;
using native_loaded_image = efi_loaded_image::layout<word>;

enum class boot_slot {
    allocate_pages = 2,
    wait_for_event = 9,
    install_protocol_interface = 13,
    handle_protocol = 16,
    load_image = 22,
    start_image = 23,
    exit = 24,
    exit_boot_services = 26,
};

extern const native_system_table* system_table;
extern efi_handle own_handle;

constexpr word native_status(efi_status status) {
    return sizeof(word) == sizeof(u64) ? static_cast<word>(status) : narrow_status(status);
}

// The arguments must have the very types of the function's parameters.
template <typename... Arguments>
word call(u64 function, Arguments... arguments) {
    using type = word (*)(Arguments...) FIRMWARE_ABI;
    return reinterpret_cast<type>(static_cast<word>(function))(arguments...);
}

inline word& boot_function(boot_slot slot) {
    auto* functions = pointer_to<word>(system_table->boot_services + sizeof(efi_table_header));
    return functions[static_cast<int>(slot)];
}

template <typename... Arguments>
word call(boot_slot slot, Arguments... arguments) {
    return call(boot_function(slot), arguments...);
}

void print(const char* text);
void print_status(word status);

// Returns to the firmware unless `status` is a success.
void require(word status, const char* step);

native_loaded_image& loaded_image_of(efi_handle image);

// Zeroed pages below 4 GiB.
std::span<u8> allocate(size_t size, memory_type type = memory_type::loader_data);

// Empty when the loader's volume has no such file.
std::span<u8> read_whole_file(const char16_t* name);
