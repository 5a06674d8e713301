// What the firmware of a confidential guest leaves in memory. A test may spoil any of it.
#pragma once

#include "formats/setup_data.h"
#include "formats/unaccepted_memory.h"
#include "rigs/confidential/host.h"

// The SEV-SNP records as the firmware lays them out, apart from the image's own declarations, so
// that a field that the image misplaces reads wrong.
struct [[gnu::packed]] published_cc_blob {
    u32 magic;
    u16 version;
    u16 reserved;
    u64 secrets_phys;
    u32 secrets_len;
    u32 reserved1;
    u64 cpuid_phys;
    u32 cpuid_len;
    u32 reserved2;
};
static_assert(offsetof(published_cc_blob, secrets_phys) == 0x08);
static_assert(offsetof(published_cc_blob, secrets_len) == 0x10);
static_assert(offsetof(published_cc_blob, cpuid_phys) == 0x18);
static_assert(offsetof(published_cc_blob, cpuid_len) == 0x20);
static_assert(sizeof(published_cc_blob) == 0x28);

struct [[gnu::packed]] published_cpuid_entry {
    u32 eax_in;
    u32 ecx_in;
    u64 xcr0_in;
    u64 xss_in;
    u32 eax;
    u32 ebx;
    u32 ecx;
    u32 edx;
    u64 reserved;
};
static_assert(offsetof(published_cpuid_entry, ecx_in) == 0x04);
static_assert(offsetof(published_cpuid_entry, xcr0_in) == 0x08);
static_assert(offsetof(published_cpuid_entry, xss_in) == 0x10);
static_assert(offsetof(published_cpuid_entry, eax) == 0x18);
static_assert(offsetof(published_cpuid_entry, ebx) == 0x1c);
static_assert(offsetof(published_cpuid_entry, ecx) == 0x20);
static_assert(offsetof(published_cpuid_entry, edx) == 0x24);
static_assert(sizeof(published_cpuid_entry) == 0x30);

struct [[gnu::packed]] published_cpuid_page {
    u32 count;
    u32 reserved1;
    u64 reserved2;
    published_cpuid_entry fn[64];
    u8 rest[page_size - 0xc10];
};
static_assert(offsetof(published_cpuid_page, fn) == 0x10);
static_assert(sizeof(published_cpuid_page) == page_size);

struct [[gnu::packed]] published_secrets_page {
    u8 unused1[0x148];
    u64 svsm_size;
    u64 svsm_caa;
    u32 unused2;
    u8 svsm_guest_vmpl;
    u8 unused3[page_size - 0x15d];
};
static_assert(offsetof(published_secrets_page, svsm_size) == 0x148);
static_assert(offsetof(published_secrets_page, svsm_caa) == 0x150);
static_assert(offsetof(published_secrets_page, svsm_guest_vmpl) == 0x15c);
static_assert(sizeof(published_secrets_page) == page_size);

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

    published_cpuid_page cpuid_page{};
    published_secrets_page secrets{};
    u8 calling_area[page_size]{};
    published_cc_blob blob{};

    setup_data blob_node{};
    u32 blob_node_data = 0;

    efi_system_table_64_t system_table{};
    efi_config_table_64_t unaccepted_entry{};
    efi_config_table_64_t blob_entry{};
    efi_memory_descriptor memory_map{};

    efi_unaccepted_memory unaccepted{};
    u8 bitmap[64]{};
};
