#include "placement/immovable_ranges.h"

#include <string_view>

#include "base/memory.h"
#include "base/numbers.h"
#include "formats/acpi.h"
#include "runtime/boot_params.h"
#include "runtime/cmdline.h"

memory_region immovable_ranges[immovable_range_capacity];
int immovable_range_count;

namespace {

bool acpi_option_is(std::string_view wanted) {
    char value[10] = "";
    cmdline_get_value("acpi", value, sizeof value);
    return value == wanted;
}

u64 root_pointer_address() {
    char value[sizeof "0x0123456789abcdef"] = "";
    cmdline_get_value("acpi_rsdp", value, sizeof value);

    u64 address = 0;
    if (kstrtoull(value, 16, &address) == 0 && address != 0)
        return address;
    return active_boot_params->acpi_rsdp_addr;
}

template <typename Entry>
const acpi_table_srat* srat_listed_in(u64 root_table) {
    if (root_table == 0)
        return nullptr;

    const u64 end = root_table + pointer_to<const acpi_table_header>(root_table)->length;
    for (u64 entry = root_table + sizeof(acpi_table_header); entry + sizeof(Entry) <= end;
         entry += sizeof(Entry)) {
        const u64 table = load<Entry>(pointer_to(entry));
        if (table != 0 && pointer_to<acpi_table_header>(table)->signature == acpi_srat_signature)
            return pointer_to<const acpi_table_srat>(table);
    }
    return nullptr;
}

const acpi_table_srat* find_srat() {
    const u64 address = root_pointer_address();
    if (address == 0)
        return nullptr;

    const auto& root = *pointer_to<const acpi_table_rsdp>(address);
    if (!acpi_option_is("rsdt") && root.is_extended() && root.xsdt_physical_address != 0)
        return srat_listed_in<u64>(root.xsdt_physical_address);
    return srat_listed_in<u32>(root.rsdt_physical_address);
}

int collect_from(const acpi_table_srat& srat) {
    const u64 end = address_of(&srat) + srat.header.length;
    int count = 0;
    for (u64 next = address_of(&srat) + sizeof srat; next + sizeof(acpi_subtable_header) < end;) {
        const auto& subtable = *pointer_to<const acpi_subtable_header>(next);
        if (subtable.length == 0)
            return 0;

        if (subtable.type == srat_type::memory_affinity) {
            const auto& memory = *pointer_to<const acpi_srat_mem_affinity>(next);
            if (!(memory.flags & srat_memory_hot_pluggable) && memory.length != 0)
                immovable_ranges[count++] = {memory.base_address, memory.length};
            if (count == immovable_range_capacity)
                return 0;
        }
        next += subtable.length;
    }
    return count;
}

}  // namespace

int collect_immovable_ranges() {
    if (acpi_option_is("off"))
        return 0;
    const acpi_table_srat* srat = find_srat();
    return srat ? collect_from(*srat) : 0;
}
