#include "paging/identity_map.h"

#include "base/address.h"
#include "base/errors.h"
#include "paging/levels.h"
#include "runtime/encryption.h"

namespace {

constexpr u64 __default_kernel_pte_mask = all_ones;

// Calls step(from, to) for each piece of [addr, end) that one entry of a level covers, until one
// fails.
template <typename Step>
int for_each_entry(u64 addr, u64 end, u32 shift, Step step) {
    while (addr < end) {
        const u64 boundary = align_down(addr, bit(shift)) + bit(shift);
        // The last boundary of the address space wraps to 0.
        const u64 next = boundary - 1 < end - 1 ? boundary : end;
        if (const int error = step(addr, next))
            return error;
        addr = next;
    }
    return 0;
}

// Calls fill(table) on the table below `entry`. A new table is linked in only once it is filled,
// because these may be the live tables.
template <typename Fill>
int fill_below(const x86_mapping_info& info, u64& entry, u64 extra_bits, Fill fill) {
    if (entry & page_bit::present)
        return fill(table_of(entry));

    page_table* table = info.alloc_pgt_page(info.context);
    if (!table)
        return error_no_memory;
    if (const int error = fill(*table))
        return error;
    entry = address_of(table) | info.kernpg_flag | extra_bits;
    return 0;
}

void ident_pmd_init(const x86_mapping_info& info, page_table& pmd, u64 addr, u64 end) {
    constexpr u64 in_use = page_bit::present | page_bit::large | page_bit::global;
    for_each_entry(addr, end, pmd_shift, [&](u64 from, u64) {
        if (u64& entry = pmd[table_index(from, pmd_shift)]; !(entry & in_use))
            entry = (align_down(from, large_page_size) - info.offset) | info.page_flag;
        return 0;
    });
}

int ident_pud_init(const x86_mapping_info& info, page_table& pud, u64 addr, u64 end) {
    return for_each_entry(addr, end, pud_shift, [&](u64 from, u64 to) {
        u64& entry = pud[table_index(from, pud_shift)];
        if (entry & page_bit::large)
            return 0;
        if (info.direct_gbpages && to - from == GiB && !(entry & page_bit::present)) {
            entry = (from - info.offset) | info.page_flag;
            return 0;
        }
        return fill_below(info, entry, 0, [&](page_table& pmd) {
            ident_pmd_init(info, pmd, from, to);
            return 0;
        });
    });
}

// `p4d` has ptrs_per_p4d entries.
int ident_p4d_init(const x86_mapping_info& info, u64* p4d, u64 addr, u64 end) {
    return for_each_entry(addr, end, p4d_shift, [&](u64 from, u64 to) {
        u64& entry = p4d[(from >> p4d_shift) % ptrs_per_p4d];
        return fill_below(info, entry, page_bit::upper_level,
                          [&](page_table& pud) { return ident_pud_init(info, pud, from, to); });
    });
}

}  // namespace

page_table& table_of(u64 entry) {
    return *pointer_to<page_table>(align_down(entry & physical_mask, page_size));
}

int kernel_ident_mapping_init(x86_mapping_info& info, page_table& top, u64 pstart, u64 pend) {
    if (info.kernpg_flag == 0)
        info.kernpg_flag = table_entry_bits | sme_me_mask;
    info.kernpg_flag &= __default_kernel_pte_mask;

    const auto map_piece = [&](u64 from, u64 to) {
        u64& entry = top[table_index(from, pgdir_shift)];
        // With 4 levels, each top-level entry is a P4D table of one.
        if (!la57_enabled)
            return ident_p4d_init(info, &entry, from, to);
        return fill_below(info, entry, page_bit::upper_level, [&](page_table& p4d) {
            return ident_p4d_init(info, p4d.data(), from, to);
        });
    };
    return for_each_entry(pstart + info.offset, pend + info.offset, pgdir_shift, map_piece);
}
