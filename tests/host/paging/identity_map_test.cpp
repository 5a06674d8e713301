/*
 * Maps two physical ranges at an offset of 1024 GiB with gigabyte leaves allowed, and walks the
 * result from CR3.
 */
#include "host/paging/fixtures.h"
#include "paging/identity_map.h"

namespace {

TEST(IdentityMap, TakesGigabytePagesAndOffsetsWhenAsked) {
    sim::power_on();
    u64 next_page = sim::pc.cr3 = loader_tables;
    x86_mapping_info info{
        .alloc_pgt_page =
            [](void* next) {
                return pointer_to<page_table>(*static_cast<u64*>(next) += page_size);
            },
        .context = &next_page,
        .page_flag = large_leaf,
        .offset = 1024 * GiB,
        .direct_gbpages = true,
    };
    auto& top = *pointer_to<page_table>(loader_tables);
    EXPECT_EQ(kernel_ident_mapping_init(info, top, GiB - MiB, 2 * GiB + 1), 0);
    // This range already lies under the gigabyte leaf, so the call succeeds and changes nothing.
    EXPECT_EQ(kernel_ident_mapping_init(info, top, GiB + 2 * MiB, GiB + 4 * MiB), 0);

    EXPECT_EQ(leaf_for(info.offset + GiB - MiB), (GiB - 2 * MiB) | large_leaf);
    EXPECT_EQ(leaf_for(info.offset + GiB + 2 * MiB), GiB | large_leaf);
    EXPECT_EQ(leaf_for(info.offset + 2 * GiB), 2 * GiB | large_leaf);
    // The extra byte beyond 2 GiB brings in one large page and no more.
    EXPECT_EQ(leaf_for(info.offset + 2 * GiB + 2 * MiB), 0U);
}

}  // namespace
