#include "firmware_stub/initrd.h"

#include "firmware_stub/log.h"
#include "firmware_stub/measurement.h"
#include "firmware_stub/options.h"

namespace {

constexpr method<efi_status(efi_load_file2* self, const efi_device_path* path, bool boot_policy,
                            size_t* size, void* buffer)>
    load_file{0};
constexpr bool no_boot_policy = false;

constexpr efi_vendor_media_path initrd_media_path{NEVRA_EFI_INITRD_MEDIA_GUID};

efi_status load_from_provider(u64 highest, loaded_data& initrd) {
    const efi_device_path* path = &initrd_media_path.vendor;
    efi_load_file2* provider;
    if (const efi_status status = open_protocol_on_path(path, provider); failed(status))
        return status;

    size_t size = 0;
    if (load_file(provider, path, no_boot_policy, &size, nullptr) != efi_status::buffer_too_small)
        return efi_status::load_error;
    if (const efi_status status = initrd.pages.allocate(size, highest); failed(status))
        return status;
    if (failed(
            load_file(provider, path, no_boot_policy, &size, pointer_to(initrd.pages.address()))))
        return efi_status::load_error;

    initrd.size = size;
    stub_log(STUB_INFO "Loaded initrd from NEVRA_EFI_INITRD_MEDIA_GUID device path\n");
    return efi_status::success;
}

void measure(const loaded_data& initrd) {
    if (initrd.size != 0 &&
        !failed(tpm_log_tagged_blob(initrd.pages.address(), initrd.size, tagged_event::initrd)))
        stub_log(STUB_INFO "Measured initrd data into PCR 9\n");
}

efi_status hand_to_core(loaded_data& initrd, const nevra_efi_initrd** installed) {
    pool_block<nevra_efi_initrd> table;
    if (const efi_status status = table.allocate(memory_type::loader_data); failed(status))
        return status;
    *table = {.base = initrd.pages.address(), .size = initrd.size};
    if (const efi_status status = install_table(NEVRA_EFI_INITRD_MEDIA_GUID, table.get());
        failed(status))
        return status;

    if (installed)
        *installed = table.get();
    // The core owns both from here.
    table.release();
    initrd.pages.release();
    return efi_status::success;
}

efi_status load_and_hand_over(const efi_loaded_image* image, address_limits limits,
                              const nevra_efi_initrd** table) {
    loaded_data initrd;
    efi_status status = load_from_provider(limits.hard, initrd);
    if (status == efi_status::not_found) {
        if (!image)
            return efi_status::success;
        status = load_files_from_option(image, u"initrd=", limits, initrd);
        if (status == efi_status::unsupported || status == efi_status::not_ready)
            return efi_status::success;
        if (!failed(status))
            stub_log(STUB_INFO "Loaded initrd from command line option\n");
    }
    if (failed(status))
        return status;
    measure(initrd);
    return hand_to_core(initrd, table);
}

}  // namespace

efi_status load_initrd_image(const efi_loaded_image* image, address_limits limits,
                             const nevra_efi_initrd** table) {
    if (stub_opt_noinitrd)
        return efi_status::success;
    const efi_status status = load_and_hand_over(image, limits, table);
    if (failed(status))
        stub_log(STUB_ERROR "Failed to load initrd: 0x%lx\n", status);
    return status;
}
