// A boot loader for the 32-bit and 64-bit entries of the boot protocol.

#include "formats/page_table.h"
#include "loaders/protocol/plan.h"
#include "machine/long_mode.h"

struct multiboot_info {
    u32 unused1[6];
    u32 modules;  // The first word there is the address of the plan.
    u32 unused2[4];
    u32 memory_map_size;
    u32 memory_map;
};

// boot_params is copied last, because only long mode can reach every destination.
struct hand_over {
    u64 params_source;
    u64 params_destination;
    u64 entry;
};

extern "C" {
[[noreturn]] void loader_main(const multiboot_info& info);
[[noreturn]] void enter_protected_mode(const hand_over& how);
[[noreturn]] void enter_long_mode(const hand_over& how, const page_table& top, u32 control4);
}

namespace {

constexpr u32 cr4_pae = bit(5);
constexpr u64 table_bits = page_bit::present | page_bit::writable;

page_table* tables;
size_t tables_used;

page_table& new_table() {
    page_table& table = tables[tables_used++];
    table.fill(0);
    return table;
}

void copy_memory_map(const multiboot_info& info, boot_params& params) {
    struct [[gnu::packed]] sized_entry {
        u32 size;
        boot_e820_entry entry;
    };
    const std::span entries(pointer_to<const sized_entry>(info.memory_map),
                            info.memory_map_size / sizeof(sized_entry));
    for (const sized_entry& sized : entries)
        params.e820_table[params.e820_entries++] = sized.entry;
}

void map_large_page(u64 address, u32 top_shift) {
    constexpr u32 bits_per_level = pud_shift - pmd_shift;
    page_table* table = &tables[0];
    for (u32 shift = top_shift; shift > pmd_shift; shift -= bits_per_level) {
        u64& entry = (*table)[table_index(address, shift)];
        if (entry == 0)
            entry = address_of(&new_table()) | table_bits;
        table = pointer_to<page_table>(align_down(entry, page_size));
    }
    (*table)[table_index(address, pmd_shift)] = address | table_bits | page_bit::large;
}

}  // namespace

void loader_main(const multiboot_info& info) {
    loader_plan& plan = *pointer_to<loader_plan>(*pointer_to<u32>(info.modules));
    if (plan.params.e820_entries == 0)
        copy_memory_map(info, plan.params);

    const hand_over how{address_of(&plan.params), plan.params_address, plan.entry};
    if (plan.mode == entry_mode::protected_mode)
        enter_protected_mode(how);

    const bool five_levels = plan.mode == entry_mode::five_levels;
    tables = pointer_to<page_table>(plan.tables.start);
    const page_table& top = new_table();
    for (const memory_region& region : plan.mapped)
        for (u64 page = align_down(region.start, large_page_size); page < region.end();
             page += large_page_size)
            map_large_page(page, five_levels ? five_level_top_shift : p4d_shift);
    enter_long_mode(how, top, five_levels ? cr4_pae | cr4::la57 : cr4_pae);
}
