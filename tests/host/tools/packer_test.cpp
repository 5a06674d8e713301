#include <utility>

#include <gmock/gmock.h>

#include "base/memory.h"
#include "built_files.h"
#include "runner/image_file.h"
#include "support/elf_file.h"
#include "support/process.h"

namespace {

using testing::HasSubstr;

// One field of each kind, in a core that has nothing but what is asked of one.
constexpr std::string_view sample_source = R"(
    .text
start:
    .quad   datum
    .long   0
    .reloc  . - 4, R_X86_64_32S, datum
    .long   datum - .
    .quad   fixed_number
    .quad   missing
    .weak   missing
    .section .init.text, "ax"
    .quad   last_inside
    .quad   first_beyond
    .quad   last_below
    .word   fixed_number
    .byte   missing
    .skip   5
    .data
datum:
    .quad   start
    .bss
    .skip   0x1000001
    .section .debug_secret, ""
    .quad   datum
    .ascii  "left out of the payload"
)";

constexpr std::string_view sample_script = R"(
    fixed_number = 0x1234;
    last_below = 0xffffffff80ffffff;
    last_inside = 0xffffffff82600000;
    first_beyond = last_inside + 1;
    SECTIONS {
        .text 0xffffffff81000000 : AT(0x1000000) { *(.text) }
        .init.text : ALIGN(0x100) { *(.init.text) }
        .data 0xffffffff81400000 : AT(0x1400000) { *(.data) }
        .bss : { *(.bss) }
    }
)";

byte_vector link_sample(const scratch_folder& folder) {
    run_or_throw(
        {"as", "-o", folder / "o", write_file(folder / "s", bytes_of_text(sample_source))});
    run_or_throw({"ld", "-o", folder / "sample", folder / "o", "--emit-relocs", "-e", "0x1000100",
                  "-z", "max-page-size=0x200000", "-T",
                  write_file(folder / "ld", bytes_of_text(sample_script))});
    return read_file(folder / "sample");
}

TEST(Packer, KeepsSegmentsAndAbsoluteFieldsOnly) {
    const scratch_folder folder;
    link_sample(folder);
    run_or_throw({built::make_image, folder / "sample", folder / "image", folder / "symbols"});

    image_file image(folder / "image");
    write_file(folder / "core.zst", image.payload().first(image.payload().size() - 4));
    const std::string unpacked = run_or_throw({"zstd", "-dcq", folder / "core.zst"});
    EXPECT_EQ(unpacked.find("left out"), std::string::npos);
    EXPECT_EQ(unpacked.find("fixed_number"), std::string::npos);
    using list = std::array<u32, 6>;
    EXPECT_EQ(load<list>(&unpacked[unpacked.size() - sizeof(list)]),
              (list{0, 0x81000000, 0x81000100, 0x81400000, 0, 0x81000008}));

    const u64 constants =
        elf_file(read_file(folder / "symbols")).address_of_symbol("build_constants");
    const auto layout = load<core_layout>(&image.protected_part()[constants]);
    EXPECT_EQ(layout.packed_payload_size, image.payload().size());
    EXPECT_EQ(layout.unpacked_image_size, unpacked.size());
    EXPECT_EQ(layout.kernel_relocation_span, 0x400008U);
    EXPECT_EQ(layout.kernel_runtime_size, 0x1400009U);
    EXPECT_EQ(layout.kernel_text_size, 0x20U);
    EXPECT_EQ(layout.kernel_inittext_offset, 0x100U);
    EXPECT_EQ(layout.kernel_inittext_size, 0x20U);
    EXPECT_EQ(+image.header().init_size, 0x1401000U);
}

TEST(Packer, WritesIntoAPipeAndDoesNotReplaceIt) {
    const scratch_folder folder;
    link_sample(folder);
    // The shell holds the pipe open, so that the reader ends even if nothing writes to it.
    const std::string start = run_or_throw(
        {"sh", "-ec",
         R"(mkfifo "$2"; cat "$2" >"$2.copy" & exec 3>"$2"; "$0" "$1" "$2"; exec 3>&-; wait)"
         R"(; head -c 2 "$2.copy")",
         built::make_image, folder / "sample", folder / "pipe"});
    EXPECT_EQ(start, "MZ");
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "pipe"));
}

TEST(Packer, RefusesAnOutputThatIsItsCoreUnderAnyName) {
    const scratch_folder folder;
    const byte_vector sample = link_sample(folder);
    std::filesystem::create_symlink("sample", folder / "link");

    for (const path& output : {folder / "sample", folder / "link", folder / "." / "sample"}) {
        const auto [status, text] = run_command({built::make_image, folder / "sample", output});
        EXPECT_EQ(status, 1) << output;
        EXPECT_THAT(text, HasSubstr("is the core itself"));
        EXPECT_EQ(std::ranges::count(text, '\n'), 1) << text;
        EXPECT_TRUE(read_file(folder / "sample") == sample) << output;
    }
}

// The sample, open to damage.
struct sample_core {
    byte_vector bytes;

    template <typename Record>
    Record& at(u64 offset) {
        return *reinterpret_cast<Record*>(&bytes[offset]);
    }
    Elf64_Ehdr& header() { return at<Elf64_Ehdr>(0); }
    Elf64_Phdr& segment(size_t index) { return (&at<Elf64_Phdr>(header().e_phoff))[index]; }
    Elf64_Rela& relocation() {
        return at<Elf64_Rela>(elf_file(bytes).section_named(".rela.data").sh_offset);
    }
    void move_segment(size_t index, u64 distance) {
        segment(index).p_paddr += distance;
        segment(index).p_vaddr += distance;
    }
    void misspell(std::string_view name) { *std::ranges::search(bytes, name).begin() = '?'; }
};

TEST(Packer, RefusesABadCoreInOneLineAndLeavesTheOutputAlone) {
    using c = sample_core&;
    const std::pair<void (*)(c), const char*> cases[] = {
        {[](c core) { core.bytes.clear(); }, "not an ELF file"},
        {[](c core) { core.bytes[1] = 'e'; }, "not an ELF file"},
        {[](c core) { core.bytes.resize(20); }, "truncated"},
        {[](c core) { core.bytes.pop_back(); }, "truncated"},
        {[](c core) { core.segment(1).p_offset = all_ones; }, "truncated"},
        {[](c core) { core.header().e_machine = EM_AARCH64; }, "wrong machine"},
        {[](c core) { core.header().e_type = ET_DYN; }, "must be an executable"},
        {[](c core) { core.header().e_entry += kernel_window_start; }, "wrong address: the entry"},
        {[](c core) { core.segment(1).p_vaddr += 2 * MiB; }, "wrong physical address"},
        {[](c core) { core.segment(0).p_paddr = core.segment(0).p_vaddr; },
         "wrong physical address: the segment linked at 0xffffffff81000000 must be loaded at "
         "0x1000000"},
        {[](c core) { core.move_segment(0, -2 * MiB); }, "wrong address: a segment is linked at"},
        // As a linker given no PHDRS lays them out: the headers alone, below the rest.
        {[](c core) {
             core.segment(1).p_offset = 0;
             core.segment(1).p_filesz = sizeof(Elf64_Ehdr);
             core.move_segment(1, -6 * MiB);
         },
         "wrong address: the ELF headers are loaded at 0xffffffff80e00000, below "
         "0xffffffff81000000; PHDRS in the linker script keeps them out"},
        // As a linker given no script lays them out: all of it far below.
        {[](c core) {
             core.segment(0).p_offset = 0;
             core.move_segment(0, -2 * MiB);
             core.move_segment(1, -2 * MiB);
         },
         "wrong address: a segment is linked at 0xffffffff80e00000, below 0xffffffff81000000"},
        {[](c core) { core.move_segment(0, 2 * MiB); }, "wrong address: no segment begins"},
        {[](c core) { core.segment(1).p_align = page_size; }, "wrong alignment"},
        {[](c core) { core.segment(1).p_memsz = GiB - 20 * MiB + 1; }, "too large"},
        {[](c core) { core.misspell(".init.text"); }, "no section .init.text"},
        {[](c core) {
             core.at<Elf64_Shdr>(core.header().e_shoff).sh_size =
                 std::exchange(core.header().e_shnum, 0);
         },
         "extended section numbering"},
        {[](c core) { core.relocation().r_info = R_X86_64_REX_GOTPCRELX; },
         "relocation type 42 at 0xffffffff81400000: a load through the GOT, made by "
         "position-independent code; build the core as position-dependent code (-fno-pic "
         "-mcmodel=kernel)"},
        {[](c core) { core.relocation().r_info = R_X86_64_GOTPCREL; },
         "type 9 at 0xffffffff81400000: a load through the GOT"},
        {[](c core) { core.relocation().r_info = R_X86_64_GOTPCRELX; },
         "type 41 at 0xffffffff81400000: a load through the GOT"},
        {[](c core) { core.relocation().r_info = R_X86_64_GOTOFF64; },
         "type 25 at 0xffffffff81400000: a reference to the GOT"},
        {[](c core) { core.relocation().r_info = R_X86_64_TPOFF64; }, "unknown relocation type 18"},
        {[](c core) { core.relocation().r_info += R_X86_64_16 - R_X86_64_64; }, "too narrow"},
        {[](c core) { core.relocation().r_offset += 1; }, "outside the segments"},
        {[](c core) { core.move_segment(1, 2 * MiB); }, "would overwrite the relocation list"},
        {[](c core) {
             std::swap(core.segment(0), core.segment(1));
             core.move_segment(0, -2 * MiB);
         },
         "would overwrite the segment at 0x1000000"},
    };
    const scratch_folder folder;
    const byte_vector sample = link_sample(folder);
    const path output = write_file(folder / "image", bytes_of_text("earlier"));

    for (const auto& [spoil, complaint] : cases) {
        sample_core core{sample};
        spoil(core);
        const auto [status, text] =
            run_command({built::make_image, write_file(folder / "bad", core.bytes), output});
        EXPECT_EQ(status, 1) << complaint;
        EXPECT_THAT(text, HasSubstr(complaint));
        EXPECT_EQ(std::ranges::count(text, '\n'), 1) << text;
        EXPECT_EQ(read_file(output).size(), std::string_view("earlier").size());
    }
}

}  // namespace
