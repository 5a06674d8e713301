/*
 * Prints what the core was handed: the processor's state, the loader's fields and data, the memory
 * map, the BIOS and firmware answers, and last the raw bytes of boot_params. It reads the state
 * and changes none of it. Larger payloads are shown as a size and a checksum, enough to notice a
 * change without printing the contents.
 */
#include "core/report.h"

#include <algorithm>

#include "base/format.h"
#include "core/bios_report.h"
#include "core/console.h"
#include "core/crc32.h"
#include "core/firmware_report.h"
#include "formats/descriptors.h"
#include "formats/setup_data.h"
#include "machine/long_mode.h"

extern "C" const u8 core_start[];

namespace {

u32 crc_of(memory_region region) {
    return crc32_of({pointer_to<const u8>(region.start), region.size});
}

void report_processor(u64 physical_base) {
    constexpr u64 interrupt_flag = bit(9);
    desc_ptr idt;
    // Stores the table's limit and base. The limit is one less than the size in bytes, so a full
    // table of 256 gates, 16 bytes each, prints as 0xfff.
    asm("sidt %0" : "=m"(idt));

    print("  physical base: %#lx\n", physical_base);
    print("  virtual base: %#lx\n", address_of(core_start));
    // LA57 in CR4 tells five-level paging from four-level.
    print("  paging levels: %d\n", machine::read_cr4() & cr4::la57 ? 5 : 4);
    print("  interrupts: %s\n", __builtin_ia32_readeflags_u64() & interrupt_flag ? "on" : "off");
    print("  interrupt table limit: %#x\n", idt.size);
}

void report_loader_data(const boot_params& params) {
    print("  boot_params: %#lx\n", address_of(&params));
    print("  loader: %#x\n", params.hdr.type_of_loader);
    print("  loadflags: %#x\n", params.hdr.loadflags);
    print("  xloadflags: %#x\n", params.hdr.xloadflags);
    // An address of zero means that no command line was passed, and the line is left out.
    if (const u64 cmdline = cmdline_address_of(params))
        print("  command line: %s\n", pointer_to<const char>(cmdline));
    if (const memory_region initrd = initrd_of(params); initrd.size != 0)
        print("  initrd: at %#lx size %lu crc %#x\n", initrd.start, initrd.size, crc_of(initrd));
    // The checksum covers the node's data and not its header, whose link to the next node depends
    // on where that was placed.
    for (const setup_data& node : setup_data_list(params))
        print("  setup_data: at %#lx type %u size %u crc %#x\n", address_of(&node), node.type,
              node.len, crc_of({address_of(node.data()), node.len}));
}

void report_machine(const boot_params& params) {
    const screen_info& screen = params.screen_info;
    // Zero columns mean that no text mode was described.
    if (screen.orig_video_cols != 0)
        print("  text screen: mode %u columns %u rows %u x %u y %u\n", screen.orig_video_mode,
              screen.orig_video_cols, screen.orig_video_lines, screen.orig_x, screen.orig_y);
    print("  acpi root: %#lx\n", params.acpi_rsdp_addr);
    for (const boot_e820_entry& entry : e820_map_of(params))
        print("  e820: at %#014lx size %#014lx type %u\n", entry.addr, entry.size,
              static_cast<u32>(entry.type));
}

// Every byte, so that a test can tell what changed between the loader and us. A row of zeros is
// left out.
void report_params_bytes(const boot_params& params) {
    constexpr size_t row_size = 64;
    const std::span bytes(pointer_to<const u8>(address_of(&params)), sizeof params);
    for (size_t start = 0; start < bytes.size(); start += row_size) {
        // Whole rows are assumed: the 4096 bytes of boot_params make exactly 64 of them.
        const std::span row = bytes.subspan(start, row_size);
        if (std::ranges::all_of(row, [](u8 byte) { return byte == 0; }))
            continue;
        char text[2 * row_size + 1];
        // Each step has room for two digits and a terminator. The next step overwrites that
        // terminator, and the last one ends the text at index 128.
        for (size_t i = 0; i < row.size(); ++i)
            format_into(&text[2 * i], 3, "%02x", row[i]);
        print("  boot_params bytes: %#05lx %s\n", start, text);
    }
}

}  // namespace

void report_hand_over(const boot_params& params, u64 physical_base) {
    report_processor(physical_base);
    report_loader_data(params);
    report_machine(params);
    report_bios_answers(params);
    report_firmware(params);
    report_params_bytes(params);
}
