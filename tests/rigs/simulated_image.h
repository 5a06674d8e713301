// The protected-mode part on the simulated machine: what its link supplies, and a common start.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/boot_protocol.h"
#include "formats/elf.h"
#include "formats/page_table.h"
#include "formats/payload.h"
#include "rigs/simulated_devices.h"

namespace sim {

// Writable views of the image's build_constants and packed_payload.
extern core_layout layout asm("build_constants");
extern u8 payload[4 * MiB] asm("packed_payload");

// The image's last page, which a switch of the paging levels leaves in CR3.
extern page_table switched_top_table asm("switched_top_table");

// Compresses `unpacked` into the payload, and sets the constants as if all of it were the core.
void set_payload(std::span<const u8> unpacked);

// An unpacked core, to be taken apart or damaged by a test.
struct tiny_core {
    static constexpr u64 entry_offset = 0x40;
    static constexpr u64 file_offset = 0x1000;

    elf64_header header{.e_magic = elf_magic,
                        .e_entry = kernel_load_address + entry_offset,
                        .e_phoff = sizeof(elf64_header)};
    // The contents follow the headers at `file_offset`.
    std::vector<elf64_program_header> segments{{.p_type = elf_segment_type::load,
                                                .p_offset = file_offset,
                                                .p_paddr = kernel_load_address,
                                                .p_filesz = page_size,
                                                .p_align = kernel_alignment}};
    std::vector<u8> contents = std::vector<u8>(page_size, 0x90);
    // Offsets from the core's first byte.
    std::vector<s64> fields64;
    std::vector<s64> fields32;

    // Makes this core the payload.
    void pack() const;
};

// A machine just powered on, with the state that decompressor_main leaves for its callees: an
// active block, a command line, a serial console and the heap.
class decompressor {
public:
    static constexpr u64 params_address = 0x10000;
    static constexpr u64 cmdline_address = 0x20000;

    explicit decompressor(std::string_view cmdline = "");

    void set_cmdline(std::string_view cmdline);

    boot_params& params;
    uart serial;
};

// The text of halt_with_error and of report_warning.
std::string halt_text(std::string_view message);
std::string warning_text(std::string_view message);

}  // namespace sim
