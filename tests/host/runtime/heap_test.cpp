#include <gtest/gtest.h>

#include "rigs/simulated_image.h"
#include "runtime/reporting_copy.h"
#include "runtime/scratch_heap.h"

namespace {

TEST(ScratchHeap, ComesBackOnlyWhenEmpty) {
    sim::decompressor pc;
    const u64 start = scratch_heap_start();
    EXPECT_EQ(scratch_alloc(-1), nullptr);
    EXPECT_EQ(address_of(scratch_alloc(1)), start);
    EXPECT_EQ(address_of(scratch_alloc(0)), start + 8);

    EXPECT_EQ(scratch_alloc(scratch_heap_size - 8), nullptr);
    EXPECT_EQ(scratch_alloc(1), nullptr);
    scratch_release(nullptr);
    EXPECT_EQ(scratch_alloc(1), nullptr);
    scratch_release(nullptr);
    EXPECT_EQ(address_of(scratch_alloc(scratch_heap_size - 1)), start);
}

TEST(ScratchHeap, HasNoUpperBoundUntilItHasAnEnd) {
    sim::power_on();
    scratch_alloc(8);
    EXPECT_EQ(address_of(scratch_alloc(scratch_heap_size)), 8U);
}

TEST(ReportingCopy, WarnsOnlyWhereAForwardCopyWouldGoWrong) {
    struct {
        size_t to, from, size;
        const char* result;
        bool warns;
    } cases[] = {
        {1, 0, 4, "aabcdfgh", true},
        {4, 0, 4, "abcdabcd", false},
        {0, 1, 4, "bcdeefgh", false},
        {1, 0, 0, "abcdefgh", false},
    };
    const std::string warning =
        sim::warning_text("Avoiding potentially unsafe overlapping memcpy()!");
    for (const auto& [to, from, size, result, warns] : cases) {
        sim::decompressor pc;
        char text[] = "abcdefgh";
        copy_reporting_overlap(text + to, text + from, size);
        EXPECT_STREQ(text, result);
        EXPECT_EQ(pc.serial.text(), warns ? warning : "") << result;
    }
}

}  // namespace
