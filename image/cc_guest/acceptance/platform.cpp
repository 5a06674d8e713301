#include "cc_guest/acceptance/platform.h"

#include "cc_guest/fatal.h"
#include "cc_guest/sev/detection.h"
#include "cc_guest/sev/page_state.h"
#include "cc_guest/tdx/accept.h"
#include "cc_guest/tdx/guest.h"
#include "runtime/errors.h"

namespace {

bool tdx_guest_known;
bool tdx_guest_found;

// Found out here, because detect_tdx_guest does not run on the firmware road.
bool tdx_guest_active() {
    if (!tdx_guest_known) {
        tdx_guest_found = cpu_is_tdx_guest();
        tdx_guest_known = true;
    }
    return tdx_guest_found;
}

}  // namespace

void accept_memory_platform(u64 start, u64 end) {
    if (tdx_guest_active()) {
        if (!tdx_accept_memory(start, end))
            fatal_formatted("TDX: Failed to accept memory\n");
    } else if (snp_guest_active()) {
        snp_accept_memory(start, end);
    } else {
        halt_with_error("Cannot accept memory: unknown platform\n");
    }
}
