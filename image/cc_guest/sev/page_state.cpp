#include "cc_guest/sev/page_state.h"

#include "cc_guest/sev/msr_protocol.h"
#include "cc_guest/sev/state.h"
#include "cc_guest/sev/svsm.h"
#include "cc_guest/sev/termination.h"
#include "machine/physical_memory.h"
#include "machine/sev.h"
#include "runtime/encryption.h"

namespace {

// Reading both ends of a page makes the processor drop what it has cached of its former contents.
void evict_stale_lines(u64 page) {
    machine::read_physical_byte(page);
    machine::read_physical_byte(page + page_size - 1);
}

void set_validated(u64 page, bool validate) {
    validate_4k_page(page, page, validate, pointer_to<svsm_ca>(svsm_calling_area_pa),
                     svsm_calling_area_pa);
}

void make_private(u64 page) {
    request_page_state(page, page_state::guest_private);
    set_validated(page, true);
}

}  // namespace

void validate_4k_page(u64 vaddr, u64 paddr, bool validate, svsm_ca* caa, u64 caa_pa) {
    if (guest_vmpl != 0)
        svsm_pvalidate(paddr, validate, caa, caa_pa);
    else if (!machine::pvalidate(vaddr, validate))
        sev_es_terminate(because::validation_failed);
    if (validate && snp_evict_after_validate)
        evict_stale_lines(align_down(vaddr, page_size));
}

void psc_to_private(u64 paddr) {
    if (sev_status_bits & sev_status::snp)
        make_private(paddr);
}

void psc_to_shared(u64 paddr) {
    if (!(sev_status_bits & sev_status::snp))
        return;
    set_validated(paddr, false);
    request_page_state(paddr, page_state::shared);
}

void snp_accept_memory(u64 start, u64 end) {
    for (u64 page = start; page < end; page += page_size)
        make_private(page);
}
