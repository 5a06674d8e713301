#include "cc_guest/sev/ghcb_call.h"

#include <bit>

#include "cc_guest/sev/state.h"
#include "machine/processor.h"
#include "machine/sev.h"

namespace {

// Only these can come of an instruction that the hypervisor carries out.
bool is_plausible(const injected_event& event) {
    constexpr u32 invalid_opcode = 6;
    constexpr u32 general_protection = 13;
    return event.valid && event.type == injected_event::type_exception &&
           (event.vector == invalid_opcode || event.vector == general_protection);
}

}  // namespace

void send_ghcb_request(ghcb& page, u64 exit_code, u64 info_1, u64 info_2) {
    page.set(&ghcb::sw_exit_code, exit_code);
    page.set(&ghcb::sw_exit_info_1, info_1);
    page.set(&ghcb::sw_exit_info_2, info_2);
    machine::write_msr(msr::ghcb, address_of(&page));
    machine::vmgexit();
}

es_result sev_es_ghcb_hv_call(ghcb& page, es_em_ctxt& ctxt, u64 exit_code, u64 info_1, u64 info_2) {
    page.ghcb_usage = ghcb_standard_usage;
    page.protocol_version = ghcb_protocol_version;
    send_ghcb_request(page, exit_code, info_1, info_2);
    return verify_exception_info(page, ctxt);
}

es_result verify_exception_info(const ghcb& page, es_em_ctxt& ctxt) {
    const ghcb_response response{low_half(page.sw_exit_info_1)};
    if (response == ghcb_response::done)
        return ES_OK;

    const auto event = std::bit_cast<injected_event>(page.sw_exit_info_2);
    if (response != ghcb_response::raise_exception || !is_plausible(event))
        return ES_VMM_ERROR;
    ctxt.fi.vector = event.vector;
    if (event.error_code_valid)
        ctxt.fi.error_code = event.error_code;
    return ES_EXCEPTION;
}
