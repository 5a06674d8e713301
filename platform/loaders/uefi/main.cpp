// A UEFI application that starts the image with load options and an initrd; see volume.h.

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

    const word status = start_image(image, read_whole_file(loader_file::load_options));
    print("loader: the image returned");
    print_status(status);
    return status;
}
