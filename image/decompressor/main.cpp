/*
 * Leads from the loader's parameters to an unpacked core, in an order that matters. The console
 * comes early so that later failures can be shown, and the heap is set up before the destination
 * check and the unpacking, which both rely on it. Placement may move the output, so checking and
 * accepting memory follow it. The interrupt handlers go last, once nothing more is printed.
 */
#include "decompressor/main.h"

#include "cc_guest/acceptance/unaccepted_memory.h"
#include "cc_guest/tdx/guest.h"
#include "common/port_access.h"
#include "decompressor/interrupt_table.h"
#include "decompressor/unpack.h"
#include "placement/acpi_root.h"
#include "placement/kaslr.h"
#include "runtime/boot_params.h"
#include "runtime/cmdline.h"
#include "runtime/console.h"
#include "runtime/early_serial.h"
#include "runtime/encryption.h"
#include "runtime/errors.h"
#include "runtime/image_layout.h"
#include "runtime/scratch_heap.h"

namespace {

void note_encryption_request(boot_params& params) {
    // The later word wins. With positions as cmdline_word_position_at gives them, "mem_encrypt=off
    // mem_encrypt=on" yields off = 1 and on = 17, so the flag is set. With neither word the
    // positions are equal and the flag is left alone.
    const int on = cmdline_word_position("mem_encrypt=on");
    const int off = cmdline_word_position("mem_encrypt=off");
    if (on > off)
        params.hdr.xloadflags |= xloadflag::mem_encryption;
}

void open_console(const boot_params& params) {
    console_attach_screen(params.screen_info);
    // The table is empty until now. The plain operations go in first, because detect_tdx_guest
    // replaces them only in a TDX guest, and the serial setup below needs the final choice.
    port_access_table = plain_port_operations();
    detect_tdx_guest();
    // Text memory is emulated, and our #VC handler emulates no memory access.
    if (sev_status_bits & sev_status::es)
        console_detach_screen();
    setup_early_console();
}

void check_destination(u64 output, u64 virt_addr, u64 needed) {
    constexpr u64 address_limit = bit(46);

    if (!is_aligned(output, kernel_alignment))
        halt_with_error("Destination physical address inappropriately aligned");
    if (!is_aligned(virt_addr, kernel_alignment))
        halt_with_error("Destination virtual address inappropriately aligned");
    // The heap lies at the top of the loader's buffer, so it stands for that buffer's end.
    if (scratch_heap_start() >= address_limit)
        halt_with_error("Destination address too large");
    // The whole needed size has to fit in the window, not just the start address.
    if (virt_addr + needed > kernel_window_size)
        halt_with_error("Destination virtual address is beyond the kernel mapping area");
}

void report_early_nmis() {
    const int count = early_nmi_count;
    if (count == 0)
        return;
    console_write("Spurious early NMIs ignored: ");
    console_write_dec(count);
    console_write("\n");
}

}  // namespace

u64 decompressor_main(boot_params& params, u64 output) {
    // Cleared first, so that a value left by the loader cannot pass for a decision made here.
    params.hdr.loadflags &= ~loadflag::randomised;
    active_boot_params = &params;
    note_encryption_request(params);
    sanitize_boot_params(params);
    open_console(params);
    params.acpi_rsdp_addr = locate_acpi_root();
    scratch_heap_setup();

    const u64 needed = build_constants.needed_size();
    u64 virt_addr = kernel_load_address;
    kaslr_place_kernel(address_of(packed_payload), output, needed, virt_addr);
    check_destination(output, virt_addr, needed);
    // Must precede unpacking, since a guest may not touch memory that it has not accepted.
    if (find_unaccepted_table())
        accept_memory(output, needed);

    // halt_with_error never returns, so the all-ones failure value cannot reach the sum at the
    // end.
    const u64 entry_offset = unpack_kernel_image(output, virt_addr, halt_with_error);
    // Printing may take a page fault or a #VC, so it cannot wait until the handlers are gone.
    report_early_nmis();
    teardown_boot_exceptions();
    // The offset counts from the start of the core, so it holds wherever placement put it.
    return output + entry_offset;
}
