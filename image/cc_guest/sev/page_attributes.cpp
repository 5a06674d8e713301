#include "cc_guest/sev/page_attributes.h"

#include "base/errors.h"
#include "cc_guest/sev/page_state.h"
#include "machine/long_mode.h"
#include "paging/boot_tables.h"
#include "paging/levels.h"
#include "runtime/encryption.h"

namespace {

// Lets the page-fault handler map the address, so that a walk finds every level.
void touch(u64 address) {
    [[maybe_unused]] const u64 word = *pointer_to<const volatile u64>(address);
}

void flush_translations() {
    machine::write_cr3(boot_top_table);
}

u64& pmd_entry_for(u64 address) {
    u64 entry = table_of(boot_top_table)[table_index(address, pgdir_shift)];
    if (la57_enabled)
        entry = table_of(entry)[table_index(address, p4d_shift)];
    entry = table_of(entry)[table_index(address, pud_shift)];
    return table_of(entry)[table_index(address, pmd_shift)];
}

bool split_large_page(u64& pmd_entry, u64 address) {
    const x86_mapping_info& info = boot_mapping_info;
    page_table* table = info.alloc_pgt_page(info.context);
    if (!table)
        return false;

    u64 frame = align_down(address, large_page_size);
    for (u64& entry : *table) {
        entry = frame | (info.page_flag & ~page_bit::large);
        frame += page_size;
    }
    pmd_entry = address_of(table) | info.kernpg_flag;
    flush_translations();
    return true;
}

}  // namespace

int change_page_attrs(u64 address, u64 set, u64 clear) {
    const u64 page = align_down(address, page_size);
    touch(page);

    u64& pmd_entry = pmd_entry_for(page);
    if ((pmd_entry & page_bit::large) && !split_large_page(pmd_entry, page))
        return error_no_memory;
    u64& entry = table_of(pmd_entry)[table_index(page, pte_shift)];

    // The caches keep a page's encrypted and plain forms apart, and would write the stale one back.
    if ((set | clear) & sme_me_mask) {
        machine::flush_page_from_caches(page);
        if (clear != 0)
            psc_to_shared(page);
    }
    entry = (entry | set) & ~clear;
    if (set & sme_me_mask)
        psc_to_private(page);

    flush_translations();
    return 0;
}

int page_clear_enc_bit(u64 address) {
    return change_page_attrs(address, 0, sme_me_mask);
}

int page_set_enc_bit(u64 address) {
    return change_page_attrs(address, sme_me_mask, 0);
}

int page_clear_present(u64 address) {
    return change_page_attrs(address, 0, page_bit::present);
}
