#include <random>

#include <gtest/gtest.h>

#include "rigs/emulator.h"
#include "rigs/large_core.h"

namespace {

constexpr int quick_compression = 3;

// Compresses about as well as machine code: short pieces of a small vocabulary.
byte_vector repetitive(size_t size) {
    const byte_vector vocabulary = noise(64 * KiB);
    std::minstd_rand random;
    byte_vector bytes;
    while (bytes.size() < size)
        append(bytes, std::span(vocabulary).subspan(random() % (60 * KiB), 4 + random() % 40));
    return bytes;
}

// Once in place, where the core overruns the payload, and once wherever placement puts it.
void expect_intact_arrival(const path& image) {
    for (const char* cmdline : {"earlyprintk=ttyS0 nokaslr", "earlyprintk=ttyS0"}) {
        const core_report report =
            boot({.entry = road::protocol32, .image = image, .cmdline = cmdline});
        EXPECT_TRUE(report.succeeded()) << report;
        EXPECT_EQ(report["ballast"].text, "intact");
    }
}

TEST(LargeCore, SixtyMiBArriveIntact) {
    const scratch_folder folder;
    const path core = make_large_core(folder, repetitive(56 * MiB), 30'000);
    expect_intact_arrival(make_image_around(folder, core, quick_compression));
}

// The worst case for unpacking in place: at the end, the output gains nothing on the input.
TEST(LargeCore, AnIncompressibleEndArrivesIntact) {
    byte_vector ballast = repetitive(8 * MiB);
    append(ballast, noise(1 * MiB));
    const scratch_folder folder;
    const path core = make_large_core(folder, ballast, 100, 1 * MiB);
    expect_intact_arrival(make_image_around(folder, core, quick_compression));
}

}  // namespace
