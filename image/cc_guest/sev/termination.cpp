#include "cc_guest/sev/termination.h"

#include "formats/ghcb.h"
#include "machine/processor.h"
#include "machine/sev.h"

void sev_es_terminate(termination why) {
    const u64 set = bit_field(why.set, 3, 0);
    const u64 reason = why.reason;
    machine::write_msr(msr::ghcb, reason << 16 | set << 12 |
                                      static_cast<u64>(ghcb_msr_code::terminate_request));
    machine::vmgexit();
    machine::halt_forever();
}
