/*
 * Checks the finished kernel image from outside: fixed header bytes, offsets that must lead to the
 * right data, and the verdicts of objdump and zstd on its sections and payload. A last test gives
 * small assembled programs to the image's linker script and expects it to turn down what could not
 * work at run time. Apart from that one, the tests read the image already built at
 * built::kernel_image and write only to scratch folders.
 */
#include <regex>

#include <gmock/gmock.h>

#include "built_files.h"
#include "runner/image_file.h"
#include "support/elf_file.h"
#include "support/process.h"

namespace {

using testing::HasSubstr;

TEST(ImageFile, CarriesTheFixedHeaderValues) {
    struct {
        // In bytes, from 1 to 8. Neighbouring fields are joined in one value, and as they are
        // little-endian the field at the lowest offset is in its rightmost digits.
        size_t offset, size;
        u64 value;
    } fields[] = {
        {0x000, 8, 0x5a4d},                 // "MZ"
        {0x038, 8, 0x00000040'818223cd},    // Magic and PE header offset
        {0x040, 8, 0x0004'8664'00004550},   // "PE", machine, sections
        {0x050, 8, 0x0206'00a0'00000001},   // Symbols, optional header, characteristics
        {0x058, 4, 0x1402'020b},            // PE32+, linker
        {0x078, 8, 0x00000200'00001000},    // Alignments
        {0x084, 4, 3},                      // Image version
        {0x094, 8, 0x1000},                 // Size of headers, checksum
        {0x09c, 4, 0x0100'000a},            // Subsystem, NX
        {0x0c4, 4, 6},                      // Directories
        {0x11c, 4, 0x42000040},             // ".setup": discardable data, readable
        {0x144, 4, 0x42000040},             // ".compat": the same
        {0x16c, 4, 0x60000020},             // ".text": code, readable and executable
        {0x194, 4, 0xc0000040},             // ".data": data, readable and writable
        {0x1e9, 8, all_ones},               // The sentinel and its neighbours
        {0x1f2, 2, 1},                      // root_flags
        {0x1fa, 8, 0x6aeb'aa55'0000'ffff},  // vid_mode to jump
        {0x202, 6, 0x020f'53726448},        // "HdrS", version
        {0x20c, 2, 0x1000},                 // start_sys_seg
        {0x210, 8, 0x00100000'8000'01'00},  // type_of_loader to code32_start
        {0x22c, 8, 0x00200000'7fffffff},    // initrd_addr_max, kernel_alignment
        {0x234, 8, 0x000007ff'007f'15'01},  // relocatable_kernel to cmdline_size
        {0x258, 8, 0x1000000},              // pref_address
    };
    const image_file image(built::kernel_image);
    // Eight bytes are loaded whatever the size, and the surplus is masked off: a size of 4 shifts
    // the mask right by 32 bits. A size of 0 would shift by 64, which is undefined.
    for (const auto& [offset, size, value] : fields)
        EXPECT_EQ(load<u64>(&image.bytes[offset]) & all_ones >> (64 - 8 * size), value)
            << "at " << std::hex << offset;
}

TEST(ImageFile, ItsOffsetsLeadToWhatTheyName) {
    image_file image(built::kernel_image);
    const setup_header header = image.header();
    const std::span<u8> part = image.protected_part();
    // syssize counts units of 16 bytes, so this holds only if the protected part is padded to a
    // multiple of 16.
    EXPECT_EQ(header.syssize * 16, part.size());

    // The version's offset is counted from 0x200, not from the start of the file.
    EXPECT_THAT(reinterpret_cast<const char*>(&image.bytes[0x200 + header.kernel_version]),
                testing::MatchesRegex(R"(6\.19\.11-kaldo-os-v3 \(.+@.+\) #1 SMP PREEMPT .+)"));
    using words = std::array<u32, 4>;
    // Signature, size, total size and the highest setup data type. Both sizes are 16, the four
    // words themselves, so nothing follows them.
    EXPECT_EQ(load<words>(&part[header.kernel_info_offset]),
              (words{signature("LToP"), 16, 16, 0x8000000a}));

    // The payload ends with the unpacked size in four bytes. Unpacking in place needs a margin of
    // 1/256 of that size and 128 KiB: 16 MiB unpacked need 64 KiB + 128 KiB more. The result is
    // rounded up to a page and added to the image's extent in memory without the setup part.
    const u64 unpacked = load<u32>(&image.payload()[header.payload_length - 4]);
    const u64 extent = image.headers().optional.size_of_image - image.setup_size();
    EXPECT_EQ(+header.init_size,
              extent + align_up(unpacked + (unpacked >> 8) + 131072 - header.payload_length, 4096));
}

TEST(ImageFile, ObjdumpSeesFourSectionsThatCoverIt) {
    const std::string listing = run_or_throw({"objdump", "-h", built::kernel_image});
    EXPECT_THAT(listing, HasSubstr("pei-x86-64"));

    // Takes the name, size, address and file offset of a row and passes over the load address.
    const std::regex row(R"(\d (\S+) +(\w{8})  (\w{16})  \w{16}  (\w{8}))");
    std::string names;
    // The headers fill the first page. From there each section must begin, in memory and in the
    // file, where the last one ended, and the final sum must be the file's size, so neither a gap
    // nor a tail goes unnoticed.
    u64 next = page_size;
    for (std::sregex_iterator at(listing.begin(), listing.end(), row), end; at != end; ++at) {
        names += at->str(1);
        EXPECT_EQ(std::stoul(at->str(3), nullptr, 16), next) << listing;
        EXPECT_EQ(std::stoul(at->str(4), nullptr, 16), next) << listing;
        next += std::stoul(at->str(2), nullptr, 16);
    }
    EXPECT_EQ(names, ".setup.compat.text.data");
    EXPECT_EQ(next, std::filesystem::file_size(built::kernel_image));
}

TEST(ImageFile, ZstdAcceptsTheFrame) {
    image_file image(built::kernel_image);
    const scratch_folder folder;
    const std::span<u8> payload = image.payload();
    // The last four bytes are the unpacked size and not part of the frame, so zstd must not see
    // them.
    const path frame = write_file(folder / "frame.zst", payload.first(payload.size() - 4));

    run_or_throw({"zstd", "-t", frame});
    const std::string facts = run_or_throw({"zstd", "-lv", frame});
    EXPECT_THAT(facts, HasSubstr("Check: XXH64"));
    // The frame itself does not state its unpacked size, which is why the four bytes behind it
    // matter.
    EXPECT_THAT(facts, testing::Not(HasSubstr("Decompressed Size")));
}

TEST(ImageLink, RefusesWhatNothingWouldApplyOrRun) {
    // A null complaint marks the case that has to link; it shows that the others fail for their
    // one added directive and not for the common part. An absolute address in a
    // position-independent image needs a relocation at load time, and a constructor needs start-up
    // code to call it.
    const std::pair<const char*, const char*> cases[] = {
        {".quad 0", nullptr},
        {".quad protected_mode_entry", "absolute address"},
        {".section .init_array; .quad 0", "constructor"},
    };
    for (const auto& [source, complaint] : cases) {
        const scratch_folder folder;
        const std::string program =
            ".data; .globl protected_mode_entry; protected_mode_entry: " + std::string(source) +
            "\n";
        // A failure of the assembler throws, so the status examined below is the linker's alone.
        run_or_throw({"as", "-o", folder / "o", write_file(folder / "s", bytes_of_text(program))});
        const auto [status, output] =
            run_command({"ld", "-pie", "--no-dynamic-linker", "-o", folder / "image", folder / "o",
                         "-T", built::sources / "image/entry/image.ld"});
        EXPECT_EQ(status != 0, complaint != nullptr) << output;
        EXPECT_THAT(output, HasSubstr(complaint ? complaint : ""));
    }
}

}  // namespace
