/*
 * Runs move_memory and fill_memory beside the host's memmove and memset on equal copies of a
 * buffer. Whole buffers are compared, so a stray write outside the target shows as well.
 */
#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory.h"

namespace {

TEST(Memory, MovesAndFillsLikeTheHostsLibraryAtEveryOverlap) {
    constexpr size_t source = 80;
    std::vector<u8> original(400);
    std::iota(original.begin(), original.end(), 0);

    for (size_t size = 0; size <= 150; ++size) {
        // Destinations from 0 to 160 around a source at 80 give overlaps from either side as well
        // as none. The furthest byte touched is 160 + 150 = 310, inside the 400.
        for (size_t destination = 0; destination <= 2 * source; ++destination) {
            std::vector<u8> ours = original;
            std::vector<u8> theirs = original;
            move_memory(&ours[destination], &ours[source], size);
            std::memmove(&theirs[destination], &theirs[source], size);
            ASSERT_EQ(ours, theirs) << size << " bytes to " << destination;

            fill_memory(&ours[destination], 0xa5, size);
            std::memset(&theirs[destination], 0xa5, size);
            ASSERT_EQ(ours, theirs) << size << " bytes at " << destination;
        }
    }
}

}  // namespace
