/*
 * Finds the blob, checks what it points to, and keeps the results for later stages. adopt_cc_blob
 * installs the CPUID table first and then, if the guest is not at VMPL 0, records its level and
 * the SVSM's calling area. It also remembers the blob, which map_snp_boot_data later maps together
 * with the CPUID page before the new tables are checked.
 */
#include "cc_guest/sev/cc_blob.h"

#include "base/memory.h"
#include "base/storage.h"
#include "cc_guest/sev/boot_ghcb.h"
#include "cc_guest/sev/cbit_check.h"
#include "cc_guest/sev/cpuid_table.h"
#include "cc_guest/sev/state.h"
#include "cc_guest/sev/termination.h"
#include "formats/setup_data.h"
#include "machine/sev.h"
#include "paging/boot_tables.h"
#include "runtime/encryption.h"
#include "runtime/firmware_tables.h"

namespace {

// boot_params has room for only 32 bits of this.
SURVIVES_MOVE const cc_blob_sev_info* adopted_blob = nullptr;

u64 blob_from_firmware(const boot_params& params) {
    u64 tables;
    u32 count;
    if (efi_config_table_location(params, &tables, &count) != 0)
        return 0;
    return efi_config_lookup(params, tables, count, CC_BLOB_TABLE_GUID);
}

u64 blob_from_loader(const boot_params& params) {
    const setup_data* node = setup_data_list(params).first_of_type(setup_type_cc_blob);
    return node ? load<u32>(node->data()) : 0;
}

const cc_blob_sev_info* find_cc_blob(const boot_params& params) {
    const u64 address = blob_from_firmware(params);
    // The loader's list is searched only if the firmware's tables give no address.
    return pointer_to<cc_blob_sev_info>(address != 0 ? address : blob_from_loader(params));
}

void adopt_cpuid_page(const cc_blob_sev_info& blob) {
    const auto* page = pointer_to<const snp_cpuid_table>(blob.cpuid_phys);
    // A count of 0 is refused because snp_cpuid takes it to mean that no table is installed; the
    // upper bound keeps a walk over the entries inside the array.
    if (!page || blob.cpuid_len < page_size || page->count == 0 ||
        page->count > snp_cpuid_table::capacity)
        sev_es_terminate(because::bad_cpuid_page);
    install_cpuid_table(*page);
}

// No register tells the level, but only VMPL 0 can change what VMPL 1 may do. Any page will serve.
bool runs_at_vmpl0() {
    return machine::rmpadjust_revoke(address_of(&decompressor_ghcb_page), 1);
}

void adopt_svsm(const cc_blob_sev_info& blob) {
    const auto* secrets = pointer_to<const snp_secrets_page>(blob.secrets_phys);
    if (!secrets || blob.secrets_len != sizeof *secrets)
        sev_es_terminate(because::bad_secrets_page);
    if (secrets->svsm_size == 0)
        sev_es_terminate(because::no_svsm);
    // We come here only when not at VMPL 0, so a claim of level 0 contradicts the processor.
    if (secrets->svsm_guest_vmpl == 0)
        sev_es_terminate(because::svsm_claims_vmpl0);
    guest_vmpl = secrets->svsm_guest_vmpl;
    if (!is_aligned(secrets->svsm_caa, page_size))
        sev_es_terminate(because::misaligned_calling_area);
    svsm_calling_area_pa = secrets->svsm_caa;

    // Marks the SVSM in our copy of the table, so that answers from it report one. Installing the
    // table overwrites the whole copy, so that has to come before.
    for (snp_cpuid_fn& entry : snp_cpuid_get_table()->entries())
        if (entry.eax_in == cpuid_sev)
            entry.eax |= sev_leaf::eax_svsm;
}

}  // namespace

bool adopt_cc_blob(boot_params& params) {
    const cc_blob_sev_info* blob = find_cc_blob(params);
    if (!blob)
        return false;
    if (blob->magic != cc_blob_magic)
        sev_es_terminate(because::snp_unsupported);

    adopt_cpuid_page(*blob);
    if (!runs_at_vmpl0())
        adopt_svsm(*blob);

    adopted_blob = blob;
    // A cut address would name other memory, so the core is left to find a high blob by itself.
    const u64 address = address_of(blob);
    // A blob at 0x7f000000 is passed on as it is; one at 0x120000000 has a nonzero high half and
    // gives 0.
    params.cc_blob_address = high_half(address) == 0 ? low_half(address) : 0;
    return true;
}

u64 map_snp_boot_data(u64 top_table) {
    if ((sev_status_bits & sev_status::snp) && adopted_blob) {
        const cc_blob_sev_info& blob = *adopted_blob;
        ident_map_range(address_of(&blob), region_of(blob).end());
        ident_map_range(blob.cpuid_phys, blob.cpuid_phys + blob.cpuid_len);
    }
    // Outside the condition, because a guest without a blob may use encryption too.
    return check_cbit_after_cr3_switch(top_table);
}
