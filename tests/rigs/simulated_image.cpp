/*
 * Supplies the symbols and constants that the protected-mode part expects from its link, and
 * builds payloads for it. A core is first laid out as an ELF file with its relocations behind it,
 * then compressed, and the build constants are set to match. The start-up object resets the
 * machine before it sets up the parameters, console and heap, so whatever a test adds to the
 * machine must come after it.
 */
#include "rigs/simulated_image.h"

#include <cstring>
#include <stdexcept>

#include <zstd.h>

#include "common/port_access.h"
#include "firmware_stub/call.h"
#include "runtime/boot_params.h"
#include "runtime/console.h"
#include "runtime/scratch_heap.h"

// The image's extent; only its page tables are ever touched.
asm(R"(
    .pushsection .bss
    .globl _head, pgtable_area, switched_top_table, image_end
    .balign 4096
_head:
    .skip 4096
pgtable_area:
    .skip 32 * 4096
switched_top_table:
    .skip 4096
image_end:
    .popsection
)");

u32 call_32bit_firmware(u32 function, const u32 (&words)[most_argument_words]) {
    return sim::pc.on_32bit_call(function, words);
}

namespace sim {

core_layout layout;
u8 payload[4 * MiB];

namespace {

template <typename T>
void append(std::vector<u8>& bytes, const T& value) {
    const auto* first = reinterpret_cast<const u8*>(&value);
    bytes.insert(bytes.end(), first, first + sizeof value);
}

// Called from the initializer of `params`, the first member, so that the reset comes before
// `serial` attaches itself; the other way round, it would drop the serial port's handlers.
boot_params& power_on_with_params() {
    power_on();
    return *pointer_to<boot_params>(decompressor::params_address);
}

}  // namespace

void set_payload(std::span<const u8> unpacked) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    // The frame does not record its unpacked size, which is instead appended after it.
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    const auto size = static_cast<u32>(unpacked.size());
    // Room for the appended size is held back, so a frame that fits always leaves space for it.
    const size_t frame_size =
        ZSTD_compress2(context, payload, sizeof payload - sizeof size, unpacked.data(), size);
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(frame_size))
        throw std::length_error("the payload does not fit");

    std::memcpy(payload + frame_size, &size, sizeof size);
    // The packed size counts the appended four bytes: a frame of 1000 bytes gives 1004.
    layout = {.packed_payload_size = static_cast<u32>(frame_size + sizeof size),
              .unpacked_image_size = size,
              .kernel_runtime_size = size,
              .kernel_relocation_span = size};
}

void tiny_core::pack() const {
    std::vector<u8> unpacked;
    elf64_header counted = header;
    // The count is set in a copy, so a test may add or remove segments without keeping the header
    // in step.
    counted.e_phnum = static_cast<u16>(segments.size());
    append(unpacked, counted);
    for (const elf64_program_header& segment : segments)
        append(unpacked, segment);
    // Pads the headers to 0x1000, where the contents must start. An ELF header of 64 bytes and
    // program headers of 56 leave room for 72 segments.
    unpacked.resize(std::max(unpacked.size(), file_offset));
    unpacked.insert(unpacked.end(), contents.begin(), contents.end());

    // Each run starts with a zero entry, even an empty one: a single 64-bit field at 8 gives zero,
    // the link address plus 8, zero.
    for (const std::vector<s64>& run : {fields64, fields32}) {
        append(unpacked, relocation_entry{0});
        for (const s64 offset : run)
            append(unpacked, static_cast<relocation_entry>(kernel_link_address + offset));
    }

    set_payload(unpacked);
    // Must follow set_payload, which counts headers and relocations in the span. For contents of
    // 4096 bytes the span is 4096, the text 2048, and the inittext 1024 at offset 2048.
    layout.kernel_relocation_span = contents.size();
    layout.kernel_text_size = contents.size() / 2;
    layout.kernel_inittext_offset = contents.size() / 2;
    layout.kernel_inittext_size = contents.size() / 4;
}

decompressor::decompressor(std::string_view cmdline) : params(power_on_with_params()) {
    active_boot_params = &params;
    set_cmdline(cmdline);
    port_access_table = plain_port_operations();
    // The default base of `serial`, so that member collects what the console sends there.
    console_serial_port = 0x3f8;
    scratch_heap_setup();
}

void decompressor::set_cmdline(std::string_view cmdline) {
    write_physical(cmdline_address, cmdline);
    // A view need not end in a zero, and the terminator also cuts off the rest of a longer line
    // set earlier.
    physical_byte(cmdline_address + cmdline.size()) = '\0';
    set_cmdline_address(params, cmdline_address);
}

std::string warning_text(std::string_view message) {
    return "\n\n" + std::string(message) + "\n\n";
}

std::string halt_text(std::string_view message) {
    return warning_text(message) + " -- System halted";
}

}  // namespace sim
