#include "packer/compress.h"

#include <stdexcept>
#include <thread>

#include <zstd.h>

namespace {

byte_vector compress(std::span<const u8> bytes, int level) {
    const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(),
                                                                     ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 0);
    // The frame is the same for any number of workers from one up.
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_nbWorkers,
                           static_cast<int>(std::max(1U, std::thread::hardware_concurrency())));

    byte_vector frame(ZSTD_compressBound(bytes.size()));
    const size_t size =
        ZSTD_compress2(context.get(), frame.data(), frame.size(), bytes.data(), bytes.size());
    if (ZSTD_isError(size))
        throw std::runtime_error(std::string("cannot compress: ") + ZSTD_getErrorName(size));
    frame.resize(size);
    return frame;
}

// Unpacks as the image will, from no further above the output than the image puts the frame.
bool unpacks_in_place(std::span<const u8> frame, std::span<const u8> expected, u64 distance) {
    byte_vector buffer;
    overlay(buffer, distance, frame);
    const size_t size =
        ZSTD_decompress(buffer.data(), expected.size(), buffer.data() + distance, frame.size());
    return size == expected.size() && std::equal(expected.begin(), expected.end(), buffer.begin());
}

}  // namespace

byte_vector pack(const unpacked_core& core, int zstd_level) {
    const byte_vector frame = compress(core.bytes, zstd_level);
    core_layout layout = core.layout;
    layout.packed_payload_size = static_cast<u32>(frame.size() + sizeof layout.unpacked_image_size);
    if (!unpacks_in_place(frame, core.bytes, layout.in_place_distance()))
        throw std::runtime_error("unpacking in place would overwrite payload not yet read");

    byte_vector packed;
    overlay(packed, 0, bytes_of(layout));
    append(packed, frame);
    append(packed, bytes_of(layout.unpacked_image_size));
    return packed;
}
