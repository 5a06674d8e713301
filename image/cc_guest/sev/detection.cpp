/*
 * Decides whether memory is encrypted and by which bit, and sets the state that later stages read.
 * detect_mem_encryption asks CPUID, adopts a blob if there is one, asks again, and only then reads
 * the status MSR, negotiates the GHCB protocol and sets the mask. snp_guest_active answers for SNP
 * alone, from its own reading of CPUID and the MSR.
 */
#include "cc_guest/sev/detection.h"

#include <optional>

#include "cc_guest/sev/cc_blob.h"
#include "cc_guest/sev/msr_protocol.h"
#include "cc_guest/sev/state.h"
#include "cc_guest/sev/termination.h"
#include "common/cpu_probe.h"
#include "machine/processor.h"
#include "machine/sev.h"
#include "runtime/encryption.h"
#include "runtime/errors.h"

namespace {

constexpr u8 some_vmpl_above_0 = 0xff;
constexpr u32 lowest_cbit_position = 32;

bool snp_guest_cached;

// The position of the encryption bit, if CPUID says that the processor is capable of SEV.
std::optional<u32> probe_sev_capability() {
    if (machine::cpuid_query(cpuid_extended_max).eax < cpuid_sev)
        return std::nullopt;
    const cpuid_result leaf = machine::cpuid_query(cpuid_sev);
    if (!(leaf.eax & sev_leaf::eax_sev))
        return std::nullopt;
    // Each probe that gets this far sets the flag anew, so a later answer replaces an earlier one.
    snp_evict_after_validate = !(leaf.ebx & sev_leaf::ebx_coherent_validation);
    return leaf.ebx & sev_leaf::ebx_cbit_position;
}

void require_snp_hypervisor() {
    if (ghcb_protocol_version < snp_protocol_version)
        sev_es_terminate(because::snp_unsupported);
    const u64 features = query_hypervisor_features();
    if (!(features & hypervisor_feature::snp))
        sev_es_terminate(because::snp_unsupported);
    // adopt_svsm has set a nonzero level by now if the guest does not run at VMPL 0.
    if (guest_vmpl != 0 && !(features & hypervisor_feature::multiple_vmpls))
        sev_es_terminate(because::vmpl_unsupported);
}

}  // namespace

void detect_mem_encryption(boot_params& params) {
    // Cleared first, so that an early return leaves no stale address for the core.
    params.cc_blob_address = 0;
    if (!probe_sev_capability())
        return;
    const bool has_blob = adopt_cc_blob(params);

    // The first answer was the hypervisor's; with a blob, this one comes from the checked table.
    const std::optional<u32> cbit_position = probe_sev_capability();
    if (!cbit_position) {
        if (has_blob)
            halt_with_error("SEV-SNP support indicated by CC blob, but not CPUID.");
        return;
    }

    // Read only after CPUID has reported SEV, as a processor without this register would fault.
    sev_status_bits = machine::read_msr(msr::sev_status);
    if (!(sev_status_bits & sev_status::enabled))
        return;
    // Comes before require_snp_hypervisor, which tests the protocol version.
    if ((sev_status_bits & sev_status::es) && !sev_es_negotiate_protocol())
        sev_es_terminate(because::protocol_unsupported);
    if (sev_status_bits & sev_status::snp)
        require_snp_hypervisor();
    else if (has_blob)
        halt_with_error("SEV-SNP supported indicated by CC blob, but not SEV status MSR.");

    // Such a bit would leave pages in the clear, and not every road can prove it wrong.
    if (*cbit_position < lowest_cbit_position)
        machine::halt_without_stack();
    // A position of 51 gives a mask with bit 51 alone set.
    sme_me_mask = bit(*cbit_position);
}

u64 read_sev_status() {
    return probe_sev_capability() ? machine::read_msr(msr::sev_status) : 0;
}

bool snp_guest_active() {
    // Only a yes is cached; after a no, the next call probes again.
    if (snp_guest_cached)
        return true;
    if (!(read_sev_status() & sev_status::snp))
        return false;
    snp_guest_cached = true;

    // A level that adopt_svsm has set is kept. The CPUID bit shows that there is an SVSM but not
    // at which level we run, so the value recorded says no more than "not 0".
    if (guest_vmpl == 0 && (machine::cpuid_query(cpuid_sev).eax & sev_leaf::eax_svsm)) {
        svsm_calling_area_pa = machine::read_msr(msr::svsm_calling_area);
        guest_vmpl = some_vmpl_above_0;
    }
    return true;
}
