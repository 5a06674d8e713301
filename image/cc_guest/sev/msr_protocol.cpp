#include "cc_guest/sev/msr_protocol.h"

#include <algorithm>

#include "base/errors.h"
#include "cc_guest/sev/state.h"
#include "cc_guest/sev/termination.h"
#include "formats/page_table.h"
#include "machine/processor.h"
#include "machine/sev.h"

namespace {

using enum ghcb_msr_code;

constexpr u64 lowest_protocol_version = 1;
constexpr u64 highest_protocol_version = 2;

u64 exchange(ghcb_msr_code code, u64 fields = 0) {
    machine::write_msr(msr::ghcb, fields | static_cast<u64>(code));
    machine::vmgexit();
    return machine::read_msr(msr::ghcb);
}

ghcb_msr_code code_of(u64 response) {
    return ghcb_msr_code{bit_field(response, 11, 0)};
}

}  // namespace

bool reports_success(u64 response, ghcb_msr_code code) {
    return code_of(response) == code && high_half(response) == 0;
}

bool sev_es_negotiate_protocol() {
    const u64 response = exchange(info_request);
    const u64 highest = bit_field(response, 63, 48);
    const u64 lowest = bit_field(response, 47, 32);
    if (code_of(response) != info_response || highest < lowest_protocol_version ||
        lowest > highest_protocol_version)
        return false;
    ghcb_protocol_version = static_cast<u16>(std::min(highest, highest_protocol_version));
    return true;
}

u64 query_hypervisor_features() {
    const u64 response = exchange(features_request);
    return code_of(response) == features_response ? bit_field(response, 63, 12) : 0;
}

int cpuid_via_msr_protocol(cpuid_leaf& leaf) {
    if (cpuid_is_indexed(leaf.fn) && leaf.subfn != 0)
        return error_invalid;

    u32 number = 0;
    for (u32* result : {&leaf.eax, &leaf.ebx, &leaf.ecx, &leaf.edx}) {
        const u64 response = exchange(cpuid_request, join_halves(number++ << 30, leaf.fn));
        if (code_of(response) != cpuid_response)
            return error_bad_response;
        *result = high_half(response);
    }
    return 0;
}

void snp_register_ghcb_early(u64 address) {
    const u64 page = align_down(address, page_size);
    const u64 response = exchange(register_page_request, page);
    if (code_of(response) != register_page_response || align_down(response, page_size) != page)
        sev_es_terminate(because::registration_refused);
}

void request_page_state(u64 address, page_state state) {
    // The register may hold the address of a GHCB that is in use, ours or the firmware's.
    const u64 saved = machine::read_msr(msr::ghcb);
    const u64 page = align_down(address & widest_physical_mask, page_size);
    const u64 response = exchange(page_state_request, static_cast<u64>(state) << 52 | page);
    if (!reports_success(response, page_state_response))
        sev_es_terminate(because::page_state_refused);
    machine::write_msr(msr::ghcb, saved);
}
