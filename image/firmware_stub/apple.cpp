#include "firmware_stub/apple.h"

#include <algorithm>

#include "firmware_stub/log.h"
#include "firmware_stub/memory.h"
#include "firmware_stub/smbios.h"
#include "formats/setup_data.h"

namespace {

constexpr efi_guid APPLE_PROPERTIES_PROTOCOL_GUID =
    make_guid("91bd12fe-f6c3-44fb-a5b7-5122ab303ae0");
constexpr efi_guid APPLE_SET_OS_PROTOCOL_GUID = make_guid("c5c5da95-7d5c-45e6-b2f1-3fd52bb10077");

struct apple_properties {
    static constexpr efi_guid guid = APPLE_PROPERTIES_PROTOCOL_GUID;
    static constexpr u64 known_version = 0x10000;

    template <typename Word>
    struct layout {
        Word version;
        Word functions[4];
    };
};
static_assert(offsetof(apple_properties::layout<u64>, functions) == 8);
static_assert(offsetof(apple_properties::layout<u32>, functions) == 4);

constexpr method<efi_status(apple_properties* self, void* buffer, u32* size)> get_all{3};

struct apple_set_os {
    static constexpr efi_guid guid = APPLE_SET_OS_PROTOCOL_GUID;

    template <typename Word>
    struct layout {
        u64 version;
        Word functions[2];
    };
};
static_assert(offsetof(apple_set_os::layout<u64>, functions) == 8);

constexpr static_method<apple_set_os, efi_status(const char* version)> set_os_version{0};
constexpr static_method<apple_set_os, efi_status(const char* vendor)> set_os_vendor{1};

constexpr char models_to_tell[][15] = {
    "MacBookPro11,3", "MacBookPro11,5", "MacBookPro13,3", "MacBookPro14,3",
    "MacBookPro15,1", "MacBookPro15,3", "MacBookPro16,1", "MacBookPro16,4",
};

void copy_properties(apple_properties* properties, u32 size, boot_params& params) {
    pool_block<setup_data> node;
    efi_status status;
    // They may have grown since their size was asked for.
    do {
        if (failed(node.allocate(memory_type::loader_data, sizeof(setup_data) + size))) {
            stub_log(STUB_ERROR "Failed to allocate memory for 'properties'\n");
            return;
        }
        status = get_all(properties, node->data(), &size);
    } while (status == efi_status::buffer_too_small);

    if (failed(status))
        return;
    *node = {.type = setup_type_apple_properties, .len = size};
    append_setup_data(params, *node.release());
}

void collect_device_properties(boot_params& params) {
    auto* properties = find_protocol<apple_properties>();
    if (!properties)
        return;
    if (FIRMWARE_FIELD(properties, version) != apple_properties::known_version) {
        stub_log(STUB_ERROR "Unsupported properties proto version\n");
        return;
    }
    u32 size = 0;
    get_all(properties, nullptr, &size);
    if (size != 0)
        copy_properties(properties, size, params);
}

const char* product_name() {
    const smbios_record* record = smbios_find_record(smbios_type::system_information);
    if (!record)
        record = smbios_find_in_table(smbios_type::system_information);
    if (!record)
        return nullptr;
    return smbios_record_string(
        record, &static_cast<const smbios_system_information*>(record)->product_name);
}

bool model_must_be_told() {
    const char* product = product_name();
    return product && std::find(std::begin(models_to_tell), std::end(models_to_tell),
                                std::string_view(product)) != std::end(models_to_tell);
}

void announce_operating_system() {
    const auto* set_os = find_protocol<apple_set_os>();
    if (!set_os)
        return;
    const u64 version = FIRMWARE_FIELD(set_os, version);
    if (version >= 2 && failed(set_os_vendor(set_os, "Apple Inc.")))
        stub_log(STUB_ERROR "Failed to set OS vendor via apple_set_os\n");
    if (version >= 1 && failed(set_os_version(set_os, "Mac OS X 10.9")))
        stub_log(STUB_ERROR "Failed to set OS version via apple_set_os\n");
}

}  // namespace

void apple_firmware_quirks(boot_params& params) {
    if (!firmware_vendor_is(u"Apple"))
        return;
    collect_device_properties(params);
    if (firmware_is_64bit && model_must_be_told())
        announce_operating_system();
}
