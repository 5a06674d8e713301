#include "cc_guest/sev/vc_handlers.h"

#include "base/memory.h"
#include "cc_guest/sev/boot_ghcb.h"
#include "cc_guest/sev/termination.h"
#include "cc_guest/sev/vc_cpuid.h"
#include "cc_guest/sev/vc_ports.h"
#include "runtime/encryption.h"

namespace {

// The hypervisor can raise #VC with any exit code at any time, so the instruction must bear it out.
constexpr u16 opcode_cpuid = 0xa20f;
constexpr u16 opcode_rdtsc = 0x310f;
constexpr u16 opcode_rdtscp = 0x010f;
constexpr u8 modrm_rdtscp = 0xf9;

es_result emulate_timestamp(ghcb& page, es_em_ctxt& ctxt, u64 exit_code) {
    // A secure counter is never intercepted by an honest hypervisor.
    if (sev_status_bits & sev_status::secure_tsc)
        return ES_VMM_ERROR;

    page.invalidate();
    if (const es_result result = sev_es_ghcb_hv_call(page, ctxt, exit_code); result != ES_OK)
        return result;

    const bool with_processor_id = exit_code == svm_exit::rdtscp;
    if (!page.is_valid(&ghcb::rax) || !page.is_valid(&ghcb::rdx) ||
        (with_processor_id && !page.is_valid(&ghcb::rcx)))
        return ES_VMM_ERROR;
    ctxt.regs->ax = page.rax;
    ctxt.regs->dx = page.rdx;
    if (with_processor_id)
        ctxt.regs->cx = page.rcx;
    return ES_OK;
}

es_result emulate(ghcb& page, es_em_ctxt& ctxt, u64 exit_code) {
    if (const es_result result = vc_fetch_and_decode(ctxt); result != ES_OK)
        return result;

    const auto opcode = ctxt.insn.opcode.value;
    const auto modrm = ctxt.insn.modrm.value;
    if (exit_code == svm_exit::ioio)
        return emulate_port_access(page, ctxt);
    if (exit_code == svm_exit::cpuid && opcode == opcode_cpuid)
        return emulate_cpuid(page, ctxt);
    if ((exit_code == svm_exit::rdtsc && opcode == opcode_rdtsc) ||
        (exit_code == svm_exit::rdtscp && opcode == opcode_rdtscp && modrm == modrm_rdtscp))
        return emulate_timestamp(page, ctxt, exit_code);
    return ES_UNSUPPORTED;
}

}  // namespace

es_result vc_fetch_and_decode(es_em_ctxt& ctxt) {
    ctxt.insn_bytes = load<decltype(ctxt.insn_bytes)>(pointer_to(ctxt.regs->ip));
    const int error = insn_decode(ctxt.insn, ctxt.insn_bytes.data(), max_insn_length, INSN_MODE_64);
    return error == 0 && insn_is_complete(ctxt.insn) ? ES_OK : ES_DECODE_FAILED;
}

void handle_vc_early(pt_regs& regs, u64 exit_code) {
    if (exit_code != svm_exit::cpuid || load<u16>(pointer_to(regs.ip)) != opcode_cpuid ||
        emulate_cpuid_early(regs) != ES_OK)
        sev_es_terminate(because::unhandled_vc);
    regs.ip += sizeof opcode_cpuid;
}

void handle_vc_with_ghcb(pt_regs& regs, u64 exit_code) {
    if (!active_ghcb && !init_boot_ghcb())
        sev_es_terminate(because::unhandled_vc);

    es_em_ctxt ctxt{.regs = &regs};
    const es_result result = emulate(*active_ghcb, ctxt, exit_code);
    if (result == ES_OK)
        regs.ip += ctxt.insn.length;
    else if (result != ES_RETRY)
        sev_es_terminate(because::unhandled_vc);
}
