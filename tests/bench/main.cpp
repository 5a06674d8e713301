// Measures the image around a core of a real one's size and make-up.

#include <cstdio>

#include "bench/boot_cost.h"
#include "bench/machine_code.h"
#include "bench/unpack_speed.h"
#include "rigs/large_core.h"
#include "runner/image_file.h"
#include "runtime/image_sizes.h"

namespace {

// With the stand-in core and the relocation list, about 60 MiB and about 15 MiB.
constexpr size_t code_size = 55 * MiB;
constexpr size_t quarter_code_size = 10 * MiB + 512 * KiB;
constexpr u32 relocation_count = 330'000;
constexpr int release_compression = 19;

// Leaves the image and its symbols in `folder`.
void report_unpacking(const scratch_folder& folder, const byte_vector& code, u32 relocations) {
    make_image_around(folder, make_large_core(folder, code, relocations), release_compression);
    const unpack_speed speed = measure_unpacking(folder / "image.elf");
    std::printf("unpack/zstd %.3f  (%.1f MiB, %u relocations: %.1f ms against %.1f ms)\n",
                speed.unpack / speed.zstd, static_cast<double>(speed.unpacked_size) / MiB,
                relocations, speed.unpack, speed.zstd);
    std::fflush(stdout);
}

void report_boot(const scratch_folder& folder) {
    const boot_cost cost = measure_boot(folder / "image", folder / "image.elf");
    const auto outside = static_cast<double>(cost.instructions - cost.instructions_unpacking);
    std::printf("instructions %lu from the 32-bit entry to the core, %.2f%% outside unpacking\n",
                cost.instructions, 100 * outside / static_cast<double>(cost.instructions));
    std::printf("stack %lu of %d bytes\n", cost.deepest_stack, BOOT_STACK_SIZE);

    image_file image(folder / "image");
    std::printf("size %zu bytes beside the payload\n", image.bytes.size() - image.payload().size());
}

// Pieces from all over, so that the mix stays the same.
byte_vector sample_of(const byte_vector& code, size_t size) {
    constexpr size_t piece = 256 * KiB;
    const size_t pieces = size / piece;
    byte_vector sample;
    for (size_t i = 0; i < pieces; ++i)
        append(sample, std::span(code).subspan(i * (code.size() / pieces), piece));
    return sample;
}

}  // namespace

int main() try {
    const byte_vector code = gather_machine_code(code_size);
    const scratch_folder full;
    const scratch_folder quarter;
    report_unpacking(full, code, relocation_count);
    report_unpacking(quarter, sample_of(code, quarter_code_size), relocation_count / 4);
    report_boot(full);
} catch (const std::exception& error) {
    std::fprintf(stderr, "benchmark: %s\n", error.what());
    return EXIT_FAILURE;
}
