#include "cc_guest/sev/vc_cpuid.h"

#include "base/errors.h"
#include "cc_guest/sev/cpuid_table.h"
#include "cc_guest/sev/msr_protocol.h"
#include "cc_guest/sev/termination.h"
#include "cc_guest/sev/xsave_state.h"
#include "runtime/cpu_features.h"

namespace {

cpuid_leaf question_in(const pt_regs& regs) {
    return {.fn = low_half(regs.ax), .subfn = low_half(regs.cx)};
}

void give_answer(pt_regs& regs, u64 ax, u64 bx, u64 cx, u64 dx) {
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
}

// The exception proves that SEV is on. A hypervisor that hides it wants us to write in the clear.
bool hides_sev(const cpuid_leaf& leaf) {
    return (leaf.fn == cpuid_extended_max && leaf.eax < cpuid_sev) ||
           (leaf.fn == cpuid_sev && !(leaf.eax & sev_leaf::eax_sev));
}

void begin_request(ghcb& page, u64 fn, u64 subfn) {
    page.invalidate();
    page.set(&ghcb::rax, fn);
    page.set(&ghcb::rcx, subfn);
    page.set(&ghcb::xcr0, current_xcr0());
}

es_result finish_request(ghcb& page, es_em_ctxt& ctxt) {
    if (const es_result result = sev_es_ghcb_hv_call(page, ctxt, svm_exit::cpuid); result != ES_OK)
        return result;
    const bool complete = page.is_valid(&ghcb::rax) && page.is_valid(&ghcb::rbx) &&
                          page.is_valid(&ghcb::rcx) && page.is_valid(&ghcb::rdx);
    return complete ? ES_OK : ES_VMM_ERROR;
}

es_result pass_on_to_hypervisor(ghcb& page, es_em_ctxt& ctxt) {
    pt_regs& regs = *ctxt.regs;
    // Settled before the page is filled: the question may execute CPUID, which needs the page too.
    const bool needs_xss = regs.ax == cpuid_xsave && regs.cx == xsave_compacted_form &&
                           cpu_feature_present(cpu_feature::shadow_stacks);

    begin_request(page, regs.ax, regs.cx);
    if (needs_xss)
        page.set(&ghcb::xss, current_xss());
    if (const es_result result = finish_request(page, ctxt); result != ES_OK)
        return result;
    give_answer(regs, page.rax, page.rbx, page.rcx, page.rdx);
    return ES_OK;
}

}  // namespace

void snp_cpuid_hv_ghcb(void* context, cpuid_leaf& leaf) {
    const auto& [page, ctxt] = *static_cast<ghcb_cpuid_context*>(context);
    begin_request(page, leaf.fn, leaf.subfn);
    if (finish_request(page, ctxt) != ES_OK)
        sev_es_terminate(because::hypervisor_cpuid_failed);
    leaf.eax = low_half(page.rax);
    leaf.ebx = low_half(page.rbx);
    leaf.ecx = low_half(page.rcx);
    leaf.edx = low_half(page.rdx);
}

es_result emulate_cpuid_early(pt_regs& regs) {
    cpuid_leaf leaf = question_in(regs);
    int error = snp_cpuid(cpuid_via_msr_or_terminate, nullptr, leaf);
    if (error == error_not_supported)
        error = cpuid_via_msr_protocol(leaf);
    if (error != 0 || hides_sev(leaf))
        return ES_VMM_ERROR;
    give_answer(regs, leaf.eax, leaf.ebx, leaf.ecx, leaf.edx);
    return ES_OK;
}

es_result emulate_cpuid(ghcb& page, es_em_ctxt& ctxt) {
    cpuid_leaf leaf = question_in(*ctxt.regs);
    ghcb_cpuid_context context{page, ctxt};
    const int error = snp_cpuid(snp_cpuid_hv_ghcb, &context, leaf);
    if (error == error_not_supported)
        return pass_on_to_hypervisor(page, ctxt);
    if (error != 0)
        return ES_VMM_ERROR;
    give_answer(*ctxt.regs, leaf.eax, leaf.ebx, leaf.ecx, leaf.edx);
    return ES_OK;
}
