/*
 * Serves page faults by mapping memory on first touch, and stops the machine on faults that
 * mapping cannot cure. After a successful mapping the handler simply returns, and the faulting
 * access is tried again.
 */
#include "decompressor/page_fault.h"

#include "cc_guest/sev/boot_ghcb.h"
#include "machine/long_mode.h"
#include "paging/boot_tables.h"
#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/image_layout.h"

namespace {

[[noreturn]] void report_boot_fault(const char* message, u64 error_code, u64 address, u64 ip) {
    console_write(message);
    console_write("\nError Code: ");
    console_write_hex(error_code);
    console_write("\nCR2: 0x");
    console_write_hex(address);
    console_write("\nRIP relative to _head: 0x");
    // Relative to the image's start, so the number can be matched with the image's symbols
    // wherever it was loaded.
    console_write_hex(ip - address_of(_head));
    console_write("\n");
    halt_with_error("Stopping.\n");
}

}  // namespace

void handle_boot_page_fault(pt_regs& regs, u64 error_code) {
    // A read or write of an absent page sets none of these bits.
    constexpr u64 not_merely_absent =
        page_fault_code::protection | page_fault_code::user | page_fault_code::reserved_bit;

    const u64 address = machine::read_cr2();
    // An access to 0x12345678 maps 0x12200000 up to 0x12400000. The reports print this page start
    // as CR2, not the exact address.
    const u64 page = align_down(address, large_page_size);
    const u64 page_end = page + large_page_size;

    // The last page of the address space has no end to map up to.
    if ((error_code & not_merely_absent) || page_end == 0)
        report_boot_fault("Unexpected page-fault:", error_code, page, regs.ip);
    if (fault_hits_ghcb(address))
        report_boot_fault("Page-fault on GHCB page:", error_code, page, regs.ip);
    ident_map_range(page, page_end);
}
