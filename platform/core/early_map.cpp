// The core's own page tables: physical memory one to one, and the core at its virtual base.

#include "base/address.h"
#include "formats/page_table.h"
#include "formats/payload.h"
#include "machine/long_mode.h"

extern "C" [[gnu::visibility("hidden")]] const u8 core_end[];

// Returns the value for CR3.
extern "C" u64 map_core(u64 physical_base, u64 virtual_base, u64 control4);

namespace {

constexpr size_t identity_gib = 64;
constexpr u64 table_bits = page_bit::present | page_bit::writable;
constexpr u64 leaf_bits = table_bits | page_bit::large;

// Not zero-initialised data: the image may lie there, with the tables that we arrive on.
[[gnu::section(".data")]] struct {
    page_table five_level_top;
    page_table top;
    page_table identity_pud;
    page_table identity_pmds[identity_gib];
    page_table entry_pud;
    page_table entry_pmd;
    page_table window_pud;
    page_table window_pmd;
} tables;

void link(page_table& table, u32 shift, u64 address, const page_table& below) {
    table[table_index(address, shift)] = address_of(&below) | table_bits;
}

void map_pages(page_table& pmd, u64 virtual_start, memory_region physical) {
    for (u64 offset = 0; offset < physical.size; offset += large_page_size)
        pmd[table_index(virtual_start + offset, pmd_shift)] = (physical.start + offset) | leaf_bits;
}

// Placement may go above the memory that we map, and the jump to the virtual base starts there.
void map_entry_page(u64 address) {
    if (address < identity_gib * GiB)
        return;
    page_table& pud = address < bit(p4d_shift) ? tables.identity_pud : tables.entry_pud;
    link(tables.top, p4d_shift, address, pud);
    link(pud, pud_shift, address, tables.entry_pmd);
    map_pages(tables.entry_pmd, address, {address, large_page_size});
}

}  // namespace

u64 map_core(u64 physical_base, u64 virtual_base, u64 control4) {
    link(tables.top, p4d_shift, 0, tables.identity_pud);
    for (size_t i = 0; i < identity_gib; ++i) {
        link(tables.identity_pud, pud_shift, i * GiB, tables.identity_pmds[i]);
        map_pages(tables.identity_pmds[i], i * GiB, {i * GiB, GiB});
    }
    map_entry_page(physical_base);

    link(tables.top, p4d_shift, kernel_window_start, tables.window_pud);
    link(tables.window_pud, pud_shift, kernel_window_start, tables.window_pmd);
    map_pages(tables.window_pmd, virtual_base,
              {physical_base, address_of(core_end) - physical_base});

    link(tables.five_level_top, five_level_top_shift, 0, tables.top);
    link(tables.five_level_top, five_level_top_shift, kernel_window_start, tables.top);
    return address_of(control4 & cr4::la57 ? &tables.five_level_top : &tables.top);
}
