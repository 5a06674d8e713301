// What the firmware of a confidential guest leaves in memory. A test may spoil any of it.
#pragma once

#include "formats/setup_data.h"
#include "formats/snp.h"
#include "formats/unaccepted_memory.h"
#include "rigs/confidential/host.h"

struct firmware_data {
    // So that mapping the blob does not happen to map the CPUID page too.
    static constexpr u64 address = 8 * MiB - page_size;

    explicit firmware_data(confidential_host& host);

    // Makes the CPUID page say what the host says now.
    void copy_leaves(const confidential_host& host);

    // Has the host withhold a range of whole units, and says so in the bitmap and the memory map.
    void withhold(confidential_host& host, memory_region region);

    // Lets boot_params lead to the configuration tables, or to the blob's setup_data node.
    void name_tables_in(boot_params& params) const;
    void name_node_in(boot_params& params) const;

    // Where a member lies in the guest.
    template <typename T>
    u64 place_of(const T& member) const {
        return address + (address_of(&member) - address_of(this));
    }

    snp_cpuid_table cpuid_page{};
    u8 rest_of_cpuid_page[page_size - sizeof cpuid_page]{};
    snp_secrets_page secrets{};
    svsm_ca calling_area{};
    cc_blob_sev_info blob{};

    setup_data blob_node{};
    u32 blob_node_data = 0;

    efi_system_table_64_t system_table{};
    efi_config_table_64_t unaccepted_entry{};
    efi_config_table_64_t blob_entry{};
    efi_memory_descriptor memory_map{};

    efi_unaccepted_memory unaccepted{};
    u8 bitmap[64]{};
};
