/*
 * Unpacks the zstd payload to the output address with a workspace from the scratch heap.
 * decompress_payload owns that workspace and releases it whether decompression succeeds or fails.
 * Below it, decompress_in builds the context and reports errors, while decompress_frame does the
 * work and hands back zstd's own result. The error callback may return, so each failure is also
 * passed up as false.
 */
#include "decompressor/decompress.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include "base/address.h"
#include "runtime/image_layout.h"
#include "runtime/scratch_heap.h"

static_assert(ZSTD_VERSION_NUMBER >= 10504, "zstd before 1.5.4 cannot unpack in place");

namespace {

// Has to hold the entire static context, as ZSTD_initStaticDCtx returns null for a workspace that
// is too small.
constexpr int workspace_size = 95960;
constexpr char no_context_message[] = "Out of memory while allocating zstd_dctx";

const char* message_for(ZSTD_ErrorCode code) {
    switch (code) {
    case ZSTD_error_memory_allocation:
        return "ZSTD decompressor ran out of memory";
    case ZSTD_error_prefix_unknown:
        return "Input is not in the ZSTD format (wrong magic bytes)";
    case ZSTD_error_corruption_detected:
    case ZSTD_error_checksum_wrong:
    case ZSTD_error_dstSize_tooSmall:
        return "ZSTD-compressed data is corrupt";
    default:
        return "ZSTD-compressed data is probably corrupt";
    }
}

u64 capacity_at(u64 output) {
    const u32 recorded = build_constants.unpacked_image_size;
    // Without a recorded size the limit is the rest of the address space, chosen so that output
    // plus capacity cannot wrap round.
    return recorded != 0 ? recorded : all_ones - output;
}

// Returns a zstd result.
size_t decompress_frame(ZSTD_DCtx* context, u64 output) {
    // The unpacked size follows the frame, and zstd would take it for the start of another.
    const size_t frame_size =
        ZSTD_findFrameCompressedSize(packed_payload, build_constants.packed_payload_size);
    // An error code is a huge size_t, so it must not go on as a frame length.
    if (ZSTD_isError(frame_size))
        return frame_size;
    return ZSTD_decompressDCtx(context, pointer_to(output), capacity_at(output), packed_payload,
                               frame_size);
}

bool decompress_in(void* workspace, u64 output, error_callback error) {
    // The context lives inside the workspace and needs no freeing of its own, but it must not be
    // used after the workspace is released.
    ZSTD_DCtx* context = ZSTD_initStaticDCtx(workspace, workspace_size);
    if (!context) {
        error(no_context_message);
        return false;
    }
    // One size_t carries either the number of bytes written or an error code, and only
    // ZSTD_isError tells them apart.
    if (const size_t result = decompress_frame(context, output); ZSTD_isError(result)) {
        handle_zstd_error(result, error);
        return false;
    }
    return true;
}

}  // namespace

bool decompress_payload(u64 output, error_callback error) {
    void* workspace = scratch_alloc(workspace_size);
    if (!workspace) {
        error(no_context_message);
        return false;
    }
    const bool succeeded = decompress_in(workspace, output, error);
    scratch_release(workspace);
    return succeeded;
}

int handle_zstd_error(size_t result, error_callback error) {
    error(message_for(ZSTD_getErrorCode(result)));
    return -1;
}
