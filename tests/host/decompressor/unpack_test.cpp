#include <gtest/gtest.h>

#include "base/memory.h"
#include "decompressor/unpack.h"
#include "rigs/simulated_image.h"
#include "runtime/scratch_heap.h"

namespace {

constexpr u64 output = 64 * MiB;
constexpr u64 shift = 6 * MiB;

std::string reported;

void record(const char* message) {
    reported += message;
}

template <typename Field>
Field field_at(u64 offset) {
    return load<Field>(pointer_to(output + offset));
}

TEST(Unpack, PlacesTheLoadableSegments) {
    sim::tiny_core core;
    core.contents.resize(3 * page_size, 0xdd);
    core.segments.push_back({.p_type = elf_segment_type::note,
                             .p_paddr = kernel_load_address,
                             .p_filesz = 4,
                             .p_align = 4});
    core.segments.push_back({.p_type = elf_segment_type::load,
                             .p_offset = core.file_offset + 2 * page_size,
                             .p_paddr = kernel_load_address + page_size + 8,
                             .p_filesz = 4,
                             .p_memsz = 8});
    core.fields64 = {0};
    core.pack();

    // With no heap set up and no size recorded, as the firmware road may have it.
    sim::power_on();
    sim::layout.unpacked_image_size = 0;
    EXPECT_EQ(unpack_kernel_image(output, kernel_load_address, record), core.entry_offset);
    EXPECT_EQ(field_at<u64>(0), 0x9090909090909090);
    EXPECT_EQ(field_at<u64>(page_size + 8), 0x90909090dddddddd);
    EXPECT_EQ(address_of(scratch_alloc(1)), scratch_heap_start());
}

TEST(Unpack, RelocatesEachFieldAtItsOwnWidth) {
    sim::decompressor pc;
    sim::tiny_core core;
    store<u64>(&core.contents[0], 0x1'ffff'ffff);
    store<u64>(&core.contents[17], 0x1'ffff'ffff);
    core.fields64 = {0};
    core.fields32 = {17, page_size};
    core.pack();

    EXPECT_EQ(unpack_kernel_image(output, kernel_load_address + shift, record), core.entry_offset);
    EXPECT_EQ(field_at<u64>(0), 0x1'ffff'ffff + shift);
    EXPECT_EQ(field_at<u64>(17), 0x0'ffff'ffff + shift);
    // The last field allowed lies just past the segment, on what the move left behind.
    EXPECT_EQ(field_at<u32>(page_size), shift - 1);
}

TEST(Unpack, ReportsDamageThroughTheCallback) {
    struct {
        void (*damage)();
        const char* message;
    } cases[] = {
        {[] { sim::payload[0] ^= 1; }, "Input is not in the ZSTD format (wrong magic bytes)"},
        {[] { sim::payload[sim::layout.packed_payload_size - 5] ^= 1; },
         "ZSTD-compressed data is corrupt"},
        {[] { --sim::layout.unpacked_image_size; }, "ZSTD-compressed data is corrupt"},
        {[] { sim::layout.packed_payload_size /= 2; }, "ZSTD-compressed data is probably corrupt"},
        {[] { scratch_alloc(scratch_heap_size - 1); }, "Out of memory while allocating zstd_dctx"},
    };
    for (const auto& [damage, message] : cases) {
        sim::decompressor pc;
        sim::tiny_core{}.pack();
        damage();
        reported.clear();
        EXPECT_EQ(unpack_kernel_image(output, kernel_load_address, record), all_ones) << message;
        EXPECT_EQ(reported, message);
    }
}

TEST(Unpack, HaltsOnACoreThatMakesNoSense) {
    struct {
        void (*spoil)(sim::tiny_core&);
        const char* message;
    } cases[] = {
        {[](sim::tiny_core& core) { core.header.e_magic ^= 1; }, "Kernel is not a valid ELF file"},
        {[](sim::tiny_core& core) { core.segments.resize(4000); },
         "Failed to allocate space for phdrs"},
        {[](sim::tiny_core& core) { core.segments[0].p_align = 3 * MiB; },
         "Alignment of LOAD segment isn't multiple of 2MB"},
        {[](sim::tiny_core& core) { core.fields32 = {page_size + 1}; },
         "32-bit relocation outside of kernel!\n"},
        {[](sim::tiny_core& core) { core.fields64 = {-1}; },
         "64-bit relocation outside of kernel!\n"},
    };
    for (const auto& [spoil, message] : cases) {
        sim::decompressor pc;
        sim::tiny_core core;
        spoil(core);
        core.pack();
        EXPECT_EQ(
            sim::run([] { unpack_kernel_image(output, kernel_load_address + shift, record); }),
            sim::outcome::halted);
        EXPECT_EQ(pc.serial.text(), sim::halt_text(message));
    }
}

}  // namespace
