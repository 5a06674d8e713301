#include <gmock/gmock.h>

#include "cc_guest/sev/page_attributes.h"
#include "host/paging/fixtures.h"

namespace {

constexpr u64 encryption_bit = bit(47);
constexpr u64 small_leaf = 0x163;

TEST(PageAttributes, ChangeOnePageOfASplitLeaf) {
    constexpr u64 page = 1 * MiB;
    for (const bool five_levels : {false, true}) {
        sim::decompressor pc;
        if (five_levels)
            use_five_levels();
        sme_me_mask = encryption_bit;
        start_from_loader_tables(pc.params);
        ASSERT_EQ(leaf_for(page), large_leaf | encryption_bit);

        // The processor goes by what it has cached, until CR3 is loaded.
        u64 in_force = 0;
        sim::pc.on_cr3_write = [&] { in_force = leaf_for(page); };

        EXPECT_EQ(page_clear_enc_bit(page + 5), 0);
        EXPECT_EQ(in_force, page | small_leaf);
        EXPECT_EQ(leaf_for(page + page_size), (page + page_size) | small_leaf | encryption_bit);

        EXPECT_EQ(page_set_enc_bit(page), 0);
        EXPECT_EQ(page_clear_present(page), 0);
        EXPECT_EQ(in_force, page | (small_leaf - 1) | encryption_bit);
        EXPECT_THAT(sim::pc.flushed_pages, testing::ElementsAre(page, page));
    }
}

}  // namespace
