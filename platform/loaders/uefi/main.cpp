// A UEFI application that starts the image with load options and an initrd; see volume.h.

#include <utility>

#include "base/c_library.h"
#include "formats/stub_tables.h"
#include "loaders/uefi/start.h"
#include "loaders/uefi/volume.h"

extern "C" FIRMWARE_ABI word loader_main(efi_handle handle, const native_system_table* table);

namespace {

constexpr efi_guid device_path_guid = make_guid("09576e91-6d3f-11d2-8e39-00a0c969723b");
constexpr efi_vendor_media_path initrd_path{NEVRA_EFI_INITRD_MEDIA_GUID};

std::span<const u8> initrd;
word initrd_provider[1];

FIRMWARE_ABI word load_initrd(void* self, const efi_device_path* rest, bool boot_policy, word* size,
                              void* buffer) {
    if (self != initrd_provider || !rest->ends_path() || boot_policy)
        return native_status(efi_status::invalid_parameter);
    const bool fits = buffer && *size >= initrd.size();
    *size = initrd.size();
    if (fits)
        memcpy(buffer, initrd.data(), initrd.size());
    return native_status(fits ? efi_status::success : efi_status::buffer_too_small);
}

void install(efi_handle& handle, const efi_guid& guid, const void* protocol) {
    constexpr u32 native_interface = 0;
    require(call(boot_slot::install_protocol_interface, &handle, &guid, native_interface, protocol),
            "installing a protocol");
}

void offer_initrd() {
    initrd_provider[0] = reinterpret_cast<word>(load_initrd);
    efi_handle provider = nullptr;
    install(provider, device_path_guid, &initrd_path);
    install(provider, efi_load_file2::guid, initrd_provider);
}

struct text_input {
    word reset;
    word read_key_stroke;
    word wait_for_key;
};

word key_event() {
    return pointer_to<text_input>(system_table->con_in)->wait_for_key;
}

word firmwares_wait_for_event;

FIRMWARE_ABI word wait_and_tell(word count, const word* events, word* signalled) {
    const word status = call(firmwares_wait_for_event, count, events, signalled);
    if (status == native_status(efi_status::success) && events[*signalled] == key_event())
        print("loader: a key ended the wait\n");
    return status;
}

// Waiting for a key leaves it in the firmware's queue.
void let_a_key_be_typed_ahead() {
    print("loader: waiting for a key\n");
    const word event = key_event();
    word signalled;
    require(call(boot_slot::wait_for_event, word{1}, &event, &signalled), "waiting for a key");
    firmwares_wait_for_event = std::exchange(boot_function(boot_slot::wait_for_event),
                                             reinterpret_cast<word>(wait_and_tell));
}

}  // namespace

word loader_main(efi_handle handle, const native_system_table* table) {
    own_handle = handle;
    system_table = table;

    const std::span image = read_whole_file(loader_file::image);
    require(native_status(image.empty() ? efi_status::not_found : efi_status::success),
            "reading the image");
    initrd = read_whole_file(loader_file::initrd);
    if (!initrd.empty())
        offer_initrd();
    if (!read_whole_file(loader_file::type_ahead).empty())
        let_a_key_be_typed_ahead();

    const word status = start_image(image, read_whole_file(loader_file::load_options));
    print("loader: the image returned");
    print_status(status);
    return status;
}
