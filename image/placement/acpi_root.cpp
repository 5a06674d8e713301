#include "placement/acpi_root.h"

#include <array>
#include <bit>

#include "formats/acpi.h"
#include "machine/physical_memory.h"
#include "runtime/boot_params.h"
#include "runtime/errors.h"
#include "runtime/firmware_tables.h"

namespace {

u64 root_from_firmware(const boot_params& params) {
    if (efi_boot_kind(params) == firmware_kind::none)
        return 0;
    if (efi_systab_address(params) == 0)
        halt_with_error("EFI support advertised, but unable to locate system table.");

    u64 tables = 0;
    u32 count = 0;
    if (efi_config_table_location(params, &tables, &count) != 0 || tables == 0)
        halt_with_error("EFI config table not found.");

    if (const u64 root = efi_config_lookup(params, tables, count, acpi_20_table_guid))
        return root;
    return efi_config_lookup(params, tables, count, acpi_10_table_guid);
}

template <typename T>
T read_physical(u64 address) {
    std::array<u8, sizeof(T)> bytes;
    for (u8& byte : bytes)
        byte = machine::read_physical_byte(address++);
    return std::bit_cast<T>(bytes);
}

bool sums_to_zero(memory_region bytes) {
    u8 sum = 0;
    for (u64 address = bytes.start; address < bytes.end(); ++address)
        sum += machine::read_physical_byte(address);
    return sum == 0;
}

bool holds_root(u64 address) {
    if (read_physical<u64>(address) != acpi_rsdp_signature ||
        !sums_to_zero({address, acpi_rsdp_basic_size}))
        return false;
    return !read_physical<acpi_table_rsdp>(address).is_extended() ||
           sums_to_zero({address, sizeof(acpi_table_rsdp)});
}

u64 root_within(memory_region area) {
    for (u64 address = area.start; address < area.end(); address += paragraph_size)
        if (holds_root(address))
            return address;
    return 0;
}

u64 root_from_bios() {
    constexpr u64 bios_data_start = 0x400;
    constexpr u64 ebda_search_size = 1 * KiB;
    constexpr memory_region bios_rom{0xe0000, 128 * KiB};

    const u64 ebda = machine::read_physical_word(bios_data::ebda_segment) * paragraph_size;
    if (ebda > bios_data_start)
        if (const u64 root = root_within({ebda, ebda_search_size}))
            return root;
    return root_within(bios_rom);
}

}  // namespace

u64 locate_acpi_root() {
    const boot_params& params = *active_boot_params;
    if (params.acpi_rsdp_addr != 0)
        return params.acpi_rsdp_addr;
    if (const u64 root = root_from_firmware(params))
        return root;
    return root_from_bios();
}
