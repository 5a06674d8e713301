#include "paging/boot_tables.h"

#include "base/c_library.h"
#include "machine/long_mode.h"
#include "paging/levels.h"
#include "runtime/encryption.h"
#include "runtime/errors.h"
#include "runtime/image_layout.h"

x86_mapping_info boot_mapping_info;
u64 boot_top_table;

namespace {

struct page_pool {
    u64 base;
    u64 size;
    u64 used;
};

page_pool pgtable_pool;

page_table* pgtable_pool_take(void* context) {
    auto& pool = *static_cast<page_pool*>(context);
    if (pool.used >= pool.size)
        return nullptr;
    auto* page = pointer_to<page_table>(pool.base + pool.used);
    pool.used += page_size;
    return page;
}

void open_pool_from(size_t first_page) {
    pgtable_pool = {.base = address_of(&pgtable_area[first_page]),
                    .size = (PGTABLE_AREA_PAGES - first_page) * page_size};
    memset(pointer_to(pgtable_pool.base), 0, pgtable_pool.size);
}

// A 64-bit loader need not have mapped its tables, so none is read that lies outside the image.
bool entry_tables_are_live(const page_table& top) {
    if (!running_image().overlaps(region_of(top)))
        return false;
    const page_table& four_level_top = la57_enabled ? table_of(top[0]) : top;
    return &four_level_top == &pgtable_area[0];
}

// The 32-bit entry's tables are extended. A 64-bit loader's are not ours to change, and lie in
// memory that the core may be unpacked over, so they are replaced.
void choose_top_table() {
    const page_table& live = table_of(machine::read_cr3());
    if (entry_tables_are_live(live)) {
        open_pool_from(ENTRY_PGTABLE_PAGES);
        boot_top_table = address_of(&live);
    } else {
        open_pool_from(0);
        boot_top_table = address_of(pgtable_pool_take(&pgtable_pool));
    }
}

}  // namespace

void open_boot_tables() {
    boot_mapping_info = {
        .alloc_pgt_page = pgtable_pool_take,
        .context = &pgtable_pool,
        .page_flag = table_entry_bits | page_bit::large | page_bit::global | sme_me_mask,
        .kernpg_flag = table_entry_bits | sme_me_mask,
    };
    physical_mask &= ~sme_me_mask;
    choose_top_table();
}

void ident_map_range(u64 start, u64 end) {
    if (start >= end)
        return;
    if (kernel_ident_mapping_init(boot_mapping_info, *pointer_to<page_table>(boot_top_table),
                                  align_down(start, large_page_size),
                                  align_up(end, large_page_size)) != 0)
        halt_with_error("Error: kernel_ident_mapping_init() failed\n");
}
