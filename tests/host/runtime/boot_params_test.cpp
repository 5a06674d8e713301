#include <cstring>

#include <gmock/gmock.h>

#include "rigs/simulated_image.h"
#include "runtime/boot_params.h"

namespace {

TEST(BootParams, ASetSentinelClearsAllButTheKnownFields) {
    constexpr memory_region kept[] = {
        {0x000, 0x54}, {0x058, 0x18}, {0x080, 0x40},  {0x13c, 0x04},  {0x1c0, 0x2b},
        {0x1ec, 0x01}, {0x1f1, 0x7b}, {0x290, 0xa40}, {0xd00, 0x1ec},
    };
    boot_params params;
    std::memset(&params, 0xff, sizeof params);
    params.sentinel = 0;
    sanitize_boot_params(params);
    EXPECT_EQ(+params.ext_cmd_line_ptr, 0xffffffff);

    params.sentinel = 1;
    sanitize_boot_params(params);
    for (u64 offset = 0; offset < sizeof params; ++offset) {
        const bool is_kept = std::ranges::any_of(kept, [offset](memory_region range) {
            return range.overlaps({offset, 1});
        });
        ASSERT_EQ(reinterpret_cast<u8*>(&params)[offset], is_kept ? 0xff : 0) << offset;
    }
}

}  // namespace
