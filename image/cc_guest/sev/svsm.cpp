#include "cc_guest/sev/svsm.h"

#include "base/errors.h"
#include "base/memory.h"
#include "cc_guest/sev/msr_protocol.h"
#include "cc_guest/sev/termination.h"
#include "machine/long_mode.h"
#include "machine/processor.h"
#include "machine/sev.h"

void svsm_issue_call(svsm_call& call, u8& pending) {
    call.caa->call_pending = 1;
    const svsm_registers out =
        machine::vmgexit_with({call.rax, call.rcx, call.rdx, call.r8, call.r9});
    // In one step, or the hypervisor could run the SVSM between our look and our withdrawal.
    pending = __atomic_exchange_n(&call.caa->call_pending, 0, __ATOMIC_SEQ_CST);

    call.rax_out = out.rax;
    call.rcx_out = out.rcx;
    call.rdx_out = out.rdx;
    call.r8_out = out.r8;
    call.r9_out = out.r9;
}

int svsm_process_result_codes(const svsm_call& call) {
    switch (call.rax_out) {
    case svsm_result::success:
        return 0;
    case svsm_result::incomplete:
    case svsm_result::busy:
        return error_try_again;
    default:
        return error_invalid;
    }
}

int svsm_call_msr(svsm_call& call) {
    constexpr u64 run_vmpl0 = static_cast<u64>(ghcb_msr_code::run_vmpl_request);

    const u64 saved = machine::read_msr(msr::ghcb);
    machine::write_msr(msr::ghcb, run_vmpl0);
    u8 pending;
    svsm_issue_call(call, pending);
    const u64 response = machine::read_msr(msr::ghcb);
    machine::write_msr(msr::ghcb, saved);

    if (pending || !reports_success(response, ghcb_msr_code::run_vmpl_response))
        return error_invalid;
    return svsm_process_result_codes(call);
}

void svsm_pvalidate(u64 paddr, bool validate, svsm_ca* caa, u64 caa_pa) {
    // An interrupt handler of the firmware's would use the same calling area.
    const bool interrupts_were_enabled = machine::suspend_interrupts();

    const svsm_pvalidate_entry page{.action = validate, .pfn = paddr / page_size};
    store(caa->svsm_buffer, svsm_pvalidate_call{.num_entries = 1, .entry = {page}});
    svsm_call call{
        .caa = caa, .rax = svsm_core_pvalidate, .rcx = caa_pa + offsetof(svsm_ca, svsm_buffer)};
    int result;
    do
        result = svsm_call_msr(call);
    while (result == error_try_again);
    if (result != 0)
        sev_es_terminate(because::validation_failed);

    if (interrupts_were_enabled)
        machine::resume_interrupts();
}
