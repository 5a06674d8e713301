// Cores that share nothing with the stand-in, in the oddest shapes that the packer allows.

#include <gtest/gtest.h>

#include "core/verdict.h"
#include "rigs/emulator.h"
#include "rigs/large_core.h"
#include "support/hex.h"

namespace {

// Succeeds when a 32-bit field in its code and a 64-bit one in its data name the same address, the
// script's symbols for the data's end and the core's have moved with them, and one for a physical
// address has kept the value that the script's own copy of it holds.
constexpr std::string_view source = R"(
    .text
    nop
    .section .init.text, "ax"
    .globl  start
start:
    movq    $datum, %rbx
    cmpq    datum(%rip), %rbx
    jne     1f
    addq    $16, %rbx
    cmpq    $data_end, %rbx
    jne     1f
    leaq    datum(%rip), %rcx
    leaq    core_end(%rip), %rdx
    subq    %rcx, %rdx
    addq    $datum, %rdx
    cmpq    $core_end, %rdx
    jne     1f
    movq    $data_physical, %rbx
    cmpq    data_physical_copy(%rip), %rbx
    jne     1f
    movb    $SUCCESS, %al
    outb    %al, $VERDICT_PORT
1:  ud2
    .data
datum:
    .quad   datum
)";

constexpr std::string_view script = R"(
    window = 0xffffffff80000000;
    entry = ABSOLUTE(start) - window;
    SECTIONS {
        .text 0xffffffff81000000 + text_offset : AT(16M + text_offset) { *(.text) } :code
        .init.text : { *(.init.text) }
        .data : AT(ADDR(.data) - window) ALIGN(data_alignment) {
            *(.data)
            data_physical_copy = .;
            QUAD(ADDR(.data) - window)
        } :data
        /* Two of the linkers give this the section before it. */
        data_physical = ADDR(.data) - window;
        data_end = .;
        .bss : ALIGN(8) { . += bss_size; }
        core_end = ALIGN(4096);
    }
)";

path link_core(const scratch_folder& folder, const char* linker, std::string shape) {
    run_or_throw({"as", "--defsym", "SUCCESS=" + hex(static_cast<u8>(verdict::success)), "--defsym",
                  "VERDICT_PORT=" + hex(verdict_port), "-o", folder / "o",
                  write_file(folder / "s", bytes_of_text(source))});
    run_or_throw({linker, "-o", folder / "core", folder / "o", "--emit-relocs", "-e", "entry", "-z",
                  "max-page-size=0x200000", "-T",
                  write_file(folder / "ld", bytes_of_text(shape.append(script)))});
    return folder / "core";
}

TEST(ForeignCore, BootsWhateverItsShape) {
    const std::pair<const char*, const char*> cases[] = {
        // Less than a page in all, and its own headers are the start of its first segment.
        {"ld", "PHDRS { code PT_LOAD FILEHDR PHDRS AT(16M); data PT_LOAD; }"
               "text_offset = SIZEOF_HEADERS; data_alignment = 8; bss_size = 8;"},
        // Zero-initialised data up to the window's last byte.
        {"ld", "PHDRS { code PT_LOAD; data PT_LOAD; }"
               "text_offset = 0; data_alignment = 2M; bss_size = 1006M - 16;"},
        // These linkers differ from the first in the sections that they give a script's symbols.
        {"ld.gold", "PHDRS { code PT_LOAD; data PT_LOAD; }"
                    "text_offset = 0; data_alignment = 8; bss_size = 8;"},
        {"ld.lld", "PHDRS { code PT_LOAD; data PT_LOAD; }"
                   "text_offset = 0; data_alignment = 8; bss_size = 8;"},
    };
    for (const auto& [linker, shape] : cases) {
        const scratch_folder folder;
        const path image = make_image_around(folder, link_core(folder, linker, shape), 3);
        for (const auto& [entry, cmdline] :
             {std::pair{road::protocol32, "earlyprintk=ttyS0 nokaslr"},
              std::pair{road::protocol64, "earlyprintk=ttyS0"}}) {
            const core_report report =
                boot({.entry = entry, .image = image, .cmdline = cmdline, .memory = "3G"});
            EXPECT_TRUE(report.succeeded()) << linker << ' ' << shape << '\n' << report;
        }
    }
}

}  // namespace
