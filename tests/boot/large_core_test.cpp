#include <random>

#include <gtest/gtest.h>

#include "rigs/emulator.h"
#include "rigs/large_core.h"
#include "runner/image_file.h"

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
void expect_intact_arrival(const path& image, u64 load_address = 1 * MiB) {
    for (const char* cmdline : {"earlyprintk=ttyS0 nokaslr", "earlyprintk=ttyS0"}) {
        const core_report report = boot({.entry = road::protocol32,
                                         .image = image,
                                         .cmdline = cmdline,
                                         .protocol = {.image_address = load_address}});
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

TEST(LargeCore, AnImageThatOverlapsItsOwnCopyArrivesIntact) {
    constexpr u64 load_address = 16 * MiB;
    const scratch_folder folder;
    const path core = make_large_core(folder, noise(24 * MiB), 100);
    const path image = make_image_around(folder, core, quick_compression);

    image_file file(image);
    ASSERT_LT(file.copy_base_for(load_address), load_address + file.protected_part().size());
    expect_intact_arrival(image, load_address);
}

}  // namespace
