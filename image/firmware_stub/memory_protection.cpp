#include "firmware_stub/memory_protection.h"

#include <algorithm>

#include "firmware_stub/log.h"
#include "firmware_stub/services.h"

const efi_service_table* stub_dxe_services;
efi_memory_attributes* stub_memattr;

namespace {

using memory_attribute::execute_protected;
using memory_attribute::read_only;

constexpr method<efi_status(efi_memory_attributes* self, u64 start, u64 size, u64* attributes)>
    get_attributes{0};

constexpr method<efi_status(efi_memory_attributes* self, u64 start, u64 size, u64 attributes)>
    set_attributes{1};

constexpr method<efi_status(efi_memory_attributes* self, u64 start, u64 size, u64 attributes)>
    clear_attributes{2};

const efi_service_table* dxe_services() {
    return stub_dxe_services;
}

constexpr service<dxe_services, efi_status(u64 address, efi_gcd_descriptor* space)>
    get_memory_space_descriptor{4};

constexpr service<dxe_services, efi_status(u64 start, u64 size, u64 attributes)>
    set_memory_space_attributes{5};

memory_region pages_around(memory_region range) {
    const u64 base = align_down(range.start, page_size);
    return {base, align_up(range.end(), page_size) - base};
}

efi_status remap_as_code(memory_region pages) {
    efi_status status = set_attributes(stub_memattr, pages.start, pages.size, read_only);
    if (failed(status)) {
        stub_log(STUB_WARNING "Failed to set EFI_MEMORY_RO attribute\n");
        return status;
    }
    status = clear_attributes(stub_memattr, pages.start, pages.size, execute_protected);
    if (failed(status))
        stub_log(STUB_WARNING "Failed to clear EFI_MEMORY_XP attribute\n");
    return status;
}

bool is_protected_ram(const efi_gcd_descriptor& space) {
    return (space.type == gcd_memory_type::system_memory ||
            space.type == gcd_memory_type::more_reliable) &&
           (space.attributes & (read_only | execute_protected));
}

void unprotect_memory_spaces(memory_region range) {
    const memory_region pages = pages_around(range);
    for (u64 address = range.start; address < range.end();) {
        efi_gcd_descriptor space;
        if (failed(get_memory_space_descriptor(address, &space)))
            return;
        address = space.base_address + space.length;
        if (!is_protected_ram(space))
            continue;

        const u64 from = std::max(space.base_address, pages.start);
        const u64 to = std::min(address, pages.end());
        const efi_status status =
            set_memory_space_attributes(from, to - from, memory_attribute::write_back);
        if (failed(status)) {
            stub_log(STUB_WARNING "Unable to unprotect memory range [%08lx,%08lx]: %lx\n", from, to,
                     status);
            return;
        }
    }
}

}  // namespace

void find_protection_services() {
    stub_dxe_services = static_cast<efi_service_table*>(find_config_table(DXE_SERVICES_TABLE_GUID));
    if (stub_dxe_services && stub_dxe_services->hdr.signature != dxe_services_signature) {
        stub_log(STUB_WARNING "Ignoring DXE services table: invalid signature\n");
        stub_dxe_services = nullptr;
    }
    locate_protocol(stub_memattr);
}

efi_status make_range_executable(u64 start, u64 size) {
    // The firmware refuses an empty range, and a core's init text may be one.
    if (size == 0)
        return efi_status::success;
    if (stub_memattr)
        return remap_as_code(pages_around({start, size}));
    if (stub_dxe_services)
        unprotect_memory_spaces({start, size});
    return efi_status::success;
}

void protect_stub_image(u64 image_base, u64 image_size, u64 code_size) {
    auto* memattr = find_protocol<efi_memory_attributes>();
    if (!memattr)
        return;

    u64 attributes = 0;
    if (const efi_status status = get_attributes(memattr, image_base, image_size, &attributes);
        failed(status)) {
        stub_log(STUB_WARNING "Failed to retrieve memory attributes for image region: 0x%lx\n",
                 status);
    } else if (failed(set_attributes(memattr, image_base, code_size, read_only))) {
        stub_log(STUB_WARNING "Failed to remap code region read-only\n");
    } else if (attributes & execute_protected) {
        if (failed(clear_attributes(memattr, image_base, code_size, execute_protected)))
            stub_log(STUB_WARNING "Failed to remap code region executable\n");
    } else if (failed(set_attributes(memattr, image_base + code_size, image_size - code_size,
                                     execute_protected))) {
        stub_log(STUB_WARNING "Failed to remap data region non-executable\n");
    }
}
