/*
 * Prints the disks, MBR signatures and VESA mode found in boot_params. The entry counts bound the
 * disk loops, so zero counts print nothing.
 */
#include "core/bios_report.h"

#include "core/console.h"

namespace {

void report_disks(const boot_params& params) {
    for (const edd_info& disk : std::span(params.eddbuf, params.eddbuf_entries))
        print("  bios disk: drive %#x sectors %lu of %u\n", disk.device,
              disk.params.number_of_sectors, disk.params.bytes_per_sector);
    for (unsigned slot = 0; slot < params.edd_mbr_sig_buf_entries; ++slot)
        print("  mbr signature: %#x\n", params.edd_mbr_sig_buffer[slot]);
}

void report_vesa_mode(const screen_info& screen) {
    // Setup stores the attributes only for a VESA graphics mode, which has some bits set, so zero
    // means there is none.
    if (screen.vesa_attributes != 0)
        print("  vesa mode: width %u height %u depth %u at %#x line %u\n", screen.lfb_width,
              screen.lfb_height, screen.lfb_depth, screen.lfb_base, screen.lfb_linelength);
}

}  // namespace

void report_bios_answers(const boot_params& params) {
    report_disks(params);
    report_vesa_mode(params.screen_info);
}
