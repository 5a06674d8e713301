/*
 * Times the image's own unpacking routine against the system's zstd library on the same compressed
 * frame. The image is copied from its ELF file into one mapping, where its code, constants and
 * payload are found by symbol. Both decompressors then take turns at filling one output buffer,
 * and a wrong result ends the measurement with an exception.
 */
#include "bench/unpack_speed.h"

#include <chrono>
#include <stdexcept>

#include <sys/mman.h>
#include <zstd.h>

#include "base/address.h"
#include "base/memory.h"
#include "decompressor/unpack.h"
#include "formats/payload.h"
#include "support/elf_file.h"

namespace {

constexpr int rounds = 31;
constexpr u64 moved_virtual_base = kernel_load_address + 100 * MiB;

// The image needs no relocation and no service, so it runs here as well as anywhere.
class loaded_image {
public:
    // Symbol addresses serve as offsets into the mapping, so image_end is also the size to map.
    // The initialisers depend on the members' declared order.
    explicit loaded_image(const path& symbols)
        : elf_(read_file(symbols)), size_(elf_.address_of_symbol("image_end")),
          memory_(mmap(nullptr, size_, PROT_READ | PROT_WRITE | PROT_EXEC,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
        if (memory_ == MAP_FAILED)
            throw std::runtime_error("cannot map the image");
        std::ranges::copy(elf_.memory_image(), static_cast<u8*>(memory_));
    }
    loaded_image(const loaded_image&) = delete;
    ~loaded_image() { munmap(memory_, size_); }

    template <typename T>
    T* symbol(std::string_view name) const {
        return pointer_to<T>(address_of(memory_) + elf_.address_of_symbol(name));
    }

private:
    elf_file elf_;
    size_t size_;
    void* memory_;
};

template <typename Work>
double milliseconds_for(Work work) {
    const auto start = std::chrono::steady_clock::now();
    if (!work())
        throw std::runtime_error("the payload did not unpack");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Sorts its own copy. Of 31 values it returns index 15, with 15 on either side. It needs at least
// one value.
double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}  // namespace

unpack_speed measure_unpacking(const path& symbols) {
    const loaded_image image(symbols);
    const auto unpack = image.symbol<decltype(unpack_kernel_image)>("unpack_kernel_image");
    const core_layout& layout = *image.symbol<core_layout>("build_constants");
    const u8* frame = image.symbol<u8>("packed_payload");
    // The unpacked size is stored behind the frame and counted in packed_payload_size.
    // ZSTD_decompress would take those extra bytes for a broken second frame.
    const size_t frame_size = layout.packed_payload_size - sizeof layout.unpacked_image_size;

    byte_vector output(layout.needed_size());
    std::vector<double> ours;
    std::vector<double> theirs;
    // Taking turns lets a change in the machine's speed fall on both alike.
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(milliseconds_for([&] {
            return unpack(address_of(output.data()), moved_virtual_base, [](const char*) {}) !=
                   all_ones;
        }));
        theirs.push_back(milliseconds_for([&] {
            return ZSTD_decompress(output.data(), output.size(), frame, frame_size) ==
                   layout.unpacked_image_size;
        }));
    }
    return {layout.unpacked_image_size, median(ours), median(theirs)};
}
