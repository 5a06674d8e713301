// Builds page tables for a range, with 4 or 5 levels. The routines return 0, or error_no_memory
// when the allocator has no page left.
#pragma once

#include "formats/page_table.h"

struct x86_mapping_info {
    page_table* (*alloc_pgt_page)(void* context);  // A zeroed page, or null.
    void (*free_pgt_page)(page_table* page, void* context);
    void* context;
    u64 page_flag;  // Of a leaf.
    u64 offset;     // A leaf's virtual address less its physical one.
    bool direct_gbpages;
    u64 kernpg_flag;  // Of an entry that names a table; 0 for the default.
};

inline constexpr u64 table_entry_bits =
    page_bit::present | page_bit::writable | page_bit::accessed | page_bit::dirty;

// The table that a present entry, or CR3, names.
page_table& table_of(u64 entry);

// Maps the physical range [pstart, pend). What is mapped already stays as it is.
int kernel_ident_mapping_init(x86_mapping_info& info, page_table& top, u64 pstart, u64 pend);
