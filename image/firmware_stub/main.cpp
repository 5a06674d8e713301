#include "firmware_stub/main.h"

#include "cc_guest/sev/detection.h"
#include "cc_guest/sev/snp_features.h"
#include "decompressor/unpack.h"
#include "firmware_stub/apple.h"
#include "firmware_stub/display.h"
#include "firmware_stub/event_log.h"
#include "firmware_stub/exit_boot.h"
#include "firmware_stub/initrd.h"
#include "firmware_stub/load_options.h"
#include "firmware_stub/log.h"
#include "firmware_stub/measurement.h"
#include "firmware_stub/memory_protection.h"
#include "firmware_stub/options.h"
#include "firmware_stub/paging_switch.h"
#include "firmware_stub/pci.h"
#include "firmware_stub/placement.h"
#include "firmware_stub/random.h"
#include "firmware_stub/secure_boot.h"
#include "machine/long_mode.h"
#include "machine/processor.h"
#include "runtime/boot_params.h"
#include "runtime/image_layout.h"

namespace {

constexpr u8 stub_loader_type = 0x21;

constexpr method<efi_status(efi_memory_acceptance* self)> allow_unaccepted_memory{0};

// Null after a handover entry.
efi_loaded_image* stub_loaded_image;

// Ends the boot if a step has failed. A step that logs for itself needs no `message`.
void require(efi_handle image, efi_status status, const char* message = nullptr) {
    if (!failed(status))
        return;
    if (message)
        stub_log(message);
    stub_log(STUB_ERROR "efi_stub_entry() failed!\n");
    stub_fail_exit(image, status);
}

boot_params& create_boot_params(efi_handle image) {
    if (const efi_status status = open_protocol(image, stub_loaded_image); failed(status)) {
        stub_log(STUB_ERROR "Failed to get handle for LOADED_IMAGE_PROTOCOL\n");
        stub_fail_exit(image, status);
    }

    u64 page;
    if (const efi_status status = alloc_pages_below(sizeof(boot_params), &page, all_ones);
        failed(status))
        stub_fail_exit(image, status);
    boot_params& params = *pointer_to<boot_params>(page);
    params = {};
    params.hdr = {.root_flags = root_read_only,
                  .vid_mode = vid_mode_normal,
                  .type_of_loader = stub_loader_type,
                  .initrd_addr_max = default_initrd_addr_max};

    const char* cmdline = cmdline_from_load_options(stub_loaded_image);
    if (!cmdline) {
        stub_free_pages(sizeof(boot_params), page);
        stub_fail_exit(image, efi_status::out_of_resources);
    }
    set_cmdline_address(params, address_of(cmdline));
    return params;
}

void refuse_unsupported_snp_features(efi_handle image) {
    if (const u64 bits = snp_unsupported_bits(read_sev_status())) {
        stub_log(STUB_ERROR "Unsupported SEV-SNP features detected: 0x%llx\n", bits);
        stub_fail_exit(image, efi_status::unsupported);
    }
}

efi_status read_options(boot_params& params) {
    const char* cmdline = pointer_to<const char>(cmdline_address_of(params));
    detect_memory_option(cmdline);
    const efi_status status = parse_cmdline_switches(cmdline);
    if (stub_opt_mem_encrypt > 0)
        params.hdr.xloadflags |= xloadflag::mem_encryption;
    return status;
}

void decompress_error_report(const char* message) {
    stub_log(STUB_WARNING "Decompression failed: %s\n", message);
}

efi_status make_core_executable(u64 address) {
    const core_layout& core = build_constants;
    if (const efi_status status = make_range_executable(address, core.kernel_text_size);
        failed(status))
        return status;
    return make_range_executable(address + core.kernel_inittext_offset, core.kernel_inittext_size);
}

efi_status load_core(boot_params& params, u64& entry) {
    kernel_placement place;
    if (const efi_status status = choose_kernel_placement(params, place); failed(status))
        return status;

    const u64 entry_offset =
        unpack_kernel_image(place.address, place.virtual_base, decompress_error_report);
    if (entry_offset == all_ones) {
        stub_free_pages(place.kernel_alloc_size, place.address);
        return efi_status::load_error;
    }
    entry = place.address + entry_offset;
    return make_core_executable(place.address);
}

efi_status load_initrd(boot_params& params) {
    const nevra_efi_initrd* initrd = nullptr;
    const efi_status status = load_initrd_image(
        stub_loaded_image, {.soft = params.hdr.initrd_addr_max, .hard = all_ones}, &initrd);
    if (initrd && initrd->size != 0)
        set_initrd(params, {initrd->base, initrd->size});
    return status;
}

// None of this ends the boot: the core does without what is missing.
void pass_on_firmware_knowledge(boot_params& params) {
    if (params.secure_boot == efi_secureboot_mode_unset)
        params.secure_boot = secure_boot_state();
    request_memory_overwrite();
    install_seed_table();
    install_event_log_table();

    params.screen_info = {};
    params.edid_info = {};
    configure_display(&params.screen_info, &params.edid_info);
    collect_pci_option_roms(params);
    apple_firmware_quirks(params);
}

// Otherwise such firmware accepts all memory itself when boot services end, which is slow.
void announce_lazy_acceptance() {
    auto* protocol = find_protocol<efi_memory_acceptance>();
    if (protocol && failed(allow_unaccepted_memory(protocol)))
        stub_log(STUB_ERROR "Memory acceptance protocol failed\n");
}

void leave_firmware(efi_handle image, boot_params& params) {
    const auto [status, services_ended] = exit_boot(image, params);
    if (failed(status) && services_ended)
        machine::halt_forever();
    require(image, status, STUB_ERROR "exit_boot() failed!\n");
}

}  // namespace

void efi_stub_entry(efi_handle image, const efi_system* system_table, boot_params* loader_params) {
    stub_systab = system_table;
    if (system_table->hdr.signature != efi_system_table_signature)
        stub_fail_exit(image, efi_status::invalid_parameter);
    boot_params& params = loader_params ? *loader_params : create_boot_params(image);
    refuse_unsupported_snp_features(image);

    find_protection_services();
    require(image, efi_setup_5level_paging(), STUB_ERROR "efi_setup_5level_paging() failed!\n");
    require(image, read_options(params), STUB_ERROR "Failed to parse options\n");
    active_boot_params = &params;

    u64 entry = 0;
    require(image, load_core(params, entry), STUB_ERROR "Failed to decompress kernel\n");
    require(image, load_initrd(params));
    pass_on_firmware_knowledge(params);
    announce_lazy_acceptance();
    leave_firmware(image, params);

    detect_mem_encryption(params);
    switch_paging_levels();
    machine::enter_core(entry, address_of(&params));
}

void stub_fail_exit(efi_handle image, efi_status status) {
    efi::exit(image, status, 0, nullptr);
    machine::halt_forever();
}
