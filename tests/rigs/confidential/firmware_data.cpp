#include "rigs/confidential/firmware_data.h"

firmware_data::firmware_data(confidential_host& host) {
    copy_leaves(host);
    blob = {.magic = signature("AMDE"),
            .secrets_phys = place_of(secrets),
            .secrets_len = page_size,
            .cpuid_phys = place_of(cpuid_page),
            .cpuid_len = page_size};
    blob_node = {.type = setup_type_cc_blob, .len = sizeof blob_node_data};
    blob_node_data = low_half(place_of(blob));

    if (host.kind == guest_kind::snp_under_svsm) {
        secrets.svsm_size = 2 * MiB;
        secrets.svsm_caa = host.msrs[host.msr_calling_area] = place_of(calling_area);
        secrets.svsm_guest_vmpl = host.vmpl_under_svsm;
    }

    unaccepted = {.version = 1, .unit_size = large_page_size, .size = sizeof bitmap};
    unaccepted_entry = {make_guid("d5d1de3c-105c-44f9-9ea9-bcef98120031"), place_of(unaccepted)};
    blob_entry = {make_guid("067b1f5f-cf26-44c5-8554-93d777912d42"), place_of(blob)};
    system_table.tables = place_of(unaccepted_entry);
    system_table.nr_tables = host.is_snp() ? 2 : 1;
}

void firmware_data::copy_leaves(const confidential_host& host) {
    constexpr u32 svsm_present = bit(28);
    cpuid_page.count = 0;
    for (const auto& [question, answer] : host.leaves) {
        const auto [leaf, subleaf] = question;
        // The page was measured before there was an SVSM.
        const u32 eax = leaf == 0x8000001f ? answer.eax & ~svsm_present : answer.eax;
        cpuid_page.fn[cpuid_page.count++] = {leaf, subleaf,    1,          0,
                                             eax,  answer.ebx, answer.ecx, answer.edx};
    }
}

void firmware_data::withhold(confidential_host& host, memory_region region) {
    host.withhold(region);
    for (u64 place = region.start; place < region.end(); place += unaccepted.unit_size) {
        const u64 unit = (place - unaccepted.phys_base) / unaccepted.unit_size;
        bitmap[unit / 8] |= bit(unit % 8);
    }
    memory_map = {.type = memory_type::unaccepted,
                  .physical_start = region.start,
                  .number_of_pages = region.size / page_size,
                  .attribute = memory_attribute::write_back};
}

void firmware_data::name_tables_in(boot_params& params) const {
    params.efi_info = {.efi_loader_signature = efi_loader_signature_64,
                       .efi_systab = low_half(place_of(system_table)),
                       .efi_memdesc_size = sizeof memory_map,
                       .efi_memmap = low_half(place_of(memory_map)),
                       .efi_memmap_size = sizeof memory_map};
}

void firmware_data::name_node_in(boot_params& params) const {
    params.hdr.setup_data = place_of(blob_node);
}
