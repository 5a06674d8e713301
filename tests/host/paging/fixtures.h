// The simulated machine's page tables, as its processor sees them.
#pragma once

#include <gtest/gtest.h>

#include "decompressor/page_table_setup.h"
#include "paging/levels.h"
#include "rigs/simulated_image.h"
#include "runtime/encryption.h"

inline constexpr u64 loader_tables = 3 * MiB;
inline constexpr u64 large_leaf = 0x1e3;

// The last entry that the processor would meet for an address, from CR3 on; 0 if it is absent.
inline u64 leaf_for(u64 address) {
    constexpr u64 frame_bits = 0x0000'7fff'ffff'f000;
    u64 entry = sim::pc.cr3;
    for (u32 shift = la57_enabled ? 48 : 39;; shift -= 9) {
        entry = pointer_to<u64>(entry & frame_bits)[address >> shift & 511];
        if (!(entry & 1) || (entry & 0x80) || shift == 12)
            return entry;
        EXPECT_EQ(entry & ~frame_bits, 0x63 | sme_me_mask | (shift >= 39 ? bit(58) : 0));
    }
}

inline void use_five_levels() {
    la57_enabled = 1;
    pgdir_shift = 48;
    ptrs_per_p4d = 512;
}

inline void start_from_loader_tables(boot_params& params) {
    sim::pc.cr3 = loader_tables;
    setup_boot_page_tables(params);
}
