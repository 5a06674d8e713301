// ACPI tables in the simulated machine's low memory, and a view of the slot table.
#pragma once

#include <cstring>
#include <vector>

#include "formats/acpi.h"
#include "host/runtime/fixtures.h"
#include "placement/areas.h"

inline constexpr u64 rsdp_address = 0x40000;
inline constexpr u64 rsdt_address = 0x41000;
inline constexpr u64 xsdt_address = 0x42000;
inline constexpr u64 srat_address = 0x100000;

struct affinity {
    memory_region range;
    u32 flags = 1;  // Enabled.
};

// Each memory entry comes after a processor entry, as something to step over.
inline void put_srat(u64 address, const std::vector<affinity>& entries) {
    constexpr u8 processor_entry_size = 16;
    u64 next = address + sizeof(acpi_table_srat);
    for (const auto& [range, flags] : entries) {
        put(next, acpi_subtable_header{srat_type::processor_affinity, processor_entry_size});
        next = put(next + processor_entry_size,
                   acpi_srat_mem_affinity{
                       .header = {srat_type::memory_affinity, sizeof(acpi_srat_mem_affinity)},
                       .base_address = range.start,
                       .length = range.size,
                       .flags = flags});
    }
    put(address, acpi_table_srat{{acpi_srat_signature, static_cast<u32>(next - address)}});
}

// An empty entry and another table come before the SRAT, which is the last entry.
template <typename Entry>
void put_root_table(u64 address, Entry srat) {
    constexpr u64 other_table = 0x43000;
    put(other_table, acpi_table_header{signature("APIC"), sizeof(acpi_table_header)});
    const Entry entries[] = {0, other_table, srat};
    put(put(address, acpi_table_header{.length = sizeof(acpi_table_header) + sizeof entries}),
        entries);
}

inline void put_acpi_tables(boot_params& params, const std::vector<affinity>& entries) {
    params.acpi_rsdp_addr = rsdp_address;
    put(rsdp_address, acpi_table_rsdp{.revision = 2,
                                      .rsdt_physical_address = rsdt_address,
                                      .xsdt_physical_address = xsdt_address});
    put_root_table<u32>(rsdt_address, srat_address);
    put_root_table<u64>(xsdt_address, srat_address);
    put_srat(srat_address, entries);
}

// Every address that placement could have drawn, in the table's order.
inline std::vector<u64> drawable_slots() {
    std::vector<u64> slots;
    for (u64 index = 0; index < placement_slot_total; ++index)
        slots.push_back(placement_slot_address(index));
    return slots;
}

// Gives the processor a time-stamp counter, through which a test steers the draws.
inline void set_entropy(u64 value) {
    constexpr u32 has_tsc = bit(4);
    sim::pc.cpuid[0] = {.eax = 1};
    sim::pc.cpuid[1] = {.edx = has_tsc};
    sim::pc.tsc = value;
}
