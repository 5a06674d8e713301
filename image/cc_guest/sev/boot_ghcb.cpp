/*
 * Shares one page of the image with the hypervisor and takes it back. init_boot_ghcb clears the
 * page's encryption bit and publishes it through active_ghcb; release_boot_ghcb encrypts and
 * unmaps it, and fault_hits_ghcb tells whether an address lies in it.
 */
#include "cc_guest/sev/boot_ghcb.h"

#include "base/c_library.h"
#include "cc_guest/decoder/insn.h"
#include "cc_guest/sev/msr_protocol.h"
#include "cc_guest/sev/page_attributes.h"
#include "runtime/cpu_features.h"
#include "runtime/encryption.h"
#include "runtime/errors.h"

ghcb decompressor_ghcb_page;
ghcb* active_ghcb;

namespace {

u64 page_address() {
    return address_of(&decompressor_ghcb_page);
}

}  // namespace

bool init_boot_ghcb() {
    if (page_clear_enc_bit(page_address()) != 0)
        return false;

    // Read without the encryption bit, the zeros that it held are noise.
    memset(&decompressor_ghcb_page, 0, sizeof decompressor_ghcb_page);
    active_ghcb = &decompressor_ghcb_page;
    insn_tables_init();
    if (sev_status_bits & sev_status::snp)
        snp_register_ghcb_early(page_address());
    return true;
}

void release_boot_ghcb() {
    // Nothing to take back if the page was never shared or was released before.
    if (!active_ghcb)
        return;
    sev_es_check_cpu_features();

    // Cleared first, so that the pointer no longer offers the page once its mapping changes.
    active_ghcb = nullptr;
    if (page_set_enc_bit(page_address()) != 0)
        halt_with_error("Can't map GHCB page encrypted");
    // So that a stray use faults, and does not pass for a request.
    if (page_clear_present(page_address()) != 0)
        halt_with_error("Can't unmap GHCB page");
}

bool fault_hits_ghcb(u64 address) {
    // With the page at 0x5000, an address of 0x5abc rounds down to 0x5000 and matches.
    return align_down(address, page_size) == page_address();
}

bool sev_es_check_cpu_features() {
    if (!cpu_feature_present(cpu_feature::rdrand))
        halt_with_error(
            "RDRAND instruction not supported - no trusted source of randomness available\n");
    return true;
}
