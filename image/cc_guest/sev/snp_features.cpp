#include "cc_guest/sev/snp_features.h"

#include "cc_guest/sev/boot_ghcb.h"
#include "cc_guest/sev/ghcb_call.h"
#include "cc_guest/sev/state.h"
#include "cc_guest/sev/termination.h"
#include "machine/processor.h"
#include "runtime/encryption.h"

namespace {

// Features that the core supports, or that ask nothing of a guest.
constexpr u64 harmless_features =
    bit(7) | bit(8) | bit(9) | sev_status::secure_tsc | bit(14) | bit(17) | bit(23);
constexpr u64 supported_bits =
    sev_status::enabled | sev_status::es | sev_status::snp | harmless_features;

[[noreturn]] void terminate_with_detail(ghcb& page, termination why, u64 detail) {
    page.invalidate();
    send_ghcb_request(page, svm_exit::terminate, why.reason << 4 | why.set, detail);
    machine::halt_forever();
}

}  // namespace

u64 snp_unsupported_bits(u64 status) {
    return status & sev_status::snp ? status & ~supported_bits : 0;
}

void enforce_snp_features() {
    const u64 unsupported = snp_unsupported_bits(sev_status_bits);
    if (unsupported == 0)
        return;

    if (ghcb_protocol_version < snp_protocol_version || (!active_ghcb && !init_boot_ghcb()))
        sev_es_terminate(because::snp_unsupported);
    terminate_with_detail(*active_ghcb, because::snp_unsupported, unsupported);
}
