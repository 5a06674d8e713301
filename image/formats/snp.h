// What the firmware and the service module (SVSM) of an SEV-SNP guest keep in memory.
#pragma once

#include "formats/uefi_tables.h"

inline constexpr efi_guid CC_BLOB_TABLE_GUID = make_guid("067b1f5f-cf26-44c5-8554-93d777912d42");
inline constexpr u32 cc_blob_magic = signature("AMDE");

struct [[gnu::packed]] cc_blob_sev_info {
    u32 magic;
    u16 version;
    u16 reserved;
    u64 secrets_phys;
    u32 secrets_len;
    u32 rsvd1;
    u64 cpuid_phys;
    u32 cpuid_len;
    u32 rsvd2;
};
static_assert(offsetof(cc_blob_sev_info, magic) == 0);
static_assert(offsetof(cc_blob_sev_info, secrets_phys) == 8);
static_assert(offsetof(cc_blob_sev_info, secrets_len) == 16);
static_assert(offsetof(cc_blob_sev_info, cpuid_phys) == 24);
static_assert(offsetof(cc_blob_sev_info, cpuid_len) == 32);
static_assert(sizeof(cc_blob_sev_info) == 40);

struct [[gnu::packed]] snp_cpuid_fn {
    u32 eax_in;
    u32 ecx_in;
    u64 xcr0_in;
    u64 xss_in;
    u32 eax;
    u32 ebx;
    u32 ecx;
    u32 edx;
    u64 __reserved;
};
static_assert(offsetof(snp_cpuid_fn, eax_in) == 0);
static_assert(offsetof(snp_cpuid_fn, ecx_in) == 4);
static_assert(offsetof(snp_cpuid_fn, xcr0_in) == 8);
static_assert(offsetof(snp_cpuid_fn, xss_in) == 16);
static_assert(offsetof(snp_cpuid_fn, eax) == 24);
static_assert(offsetof(snp_cpuid_fn, ebx) == 28);
static_assert(offsetof(snp_cpuid_fn, ecx) == 32);
static_assert(offsetof(snp_cpuid_fn, edx) == 36);
static_assert(sizeof(snp_cpuid_fn) == 48);

// CPUID answers that the platform has checked.
struct [[gnu::packed]] snp_cpuid_table {
    static constexpr u32 capacity = 64;

    u32 count;
    u32 __reserved1;
    u64 __reserved2;
    snp_cpuid_fn fn[capacity];

    std::span<snp_cpuid_fn> entries() { return {fn, count}; }
};
static_assert(offsetof(snp_cpuid_table, count) == 0);
static_assert(offsetof(snp_cpuid_table, fn) == 16);
static_assert(sizeof(snp_cpuid_table) == 3088);

struct [[gnu::packed]] snp_secrets_page {
    u8 unused1[0x148];
    u64 svsm_size;  // 0 without an SVSM.
    u64 svsm_caa;
    u32 unused2;
    u8 svsm_guest_vmpl;
    u8 unused3[0xea3];
};
static_assert(offsetof(snp_secrets_page, svsm_size) == 0x148);
static_assert(offsetof(snp_secrets_page, svsm_caa) == 0x150);
static_assert(offsetof(snp_secrets_page, svsm_guest_vmpl) == 0x15c);
static_assert(sizeof(snp_secrets_page) == page_size);

// The calling area.
struct svsm_ca {
    u8 call_pending;
    u8 mem_available;
    u8 rsvd1[6];
    u8 svsm_buffer[4088];
};
static_assert(offsetof(svsm_ca, call_pending) == 0);
static_assert(offsetof(svsm_ca, svsm_buffer) == 8);
static_assert(sizeof(svsm_ca) == page_size);

struct svsm_pvalidate_entry {
    u64 page_size : 2;  // 0 for 4 KiB.
    u64 action : 1;     // 1 to validate, 0 to invalidate.
    u64 ignore_cf : 1;
    u64 reserved : 8;
    u64 pfn : 52;
};
static_assert(sizeof(svsm_pvalidate_entry) == 8);

struct svsm_pvalidate_call {
    u16 num_entries;
    u16 cur_index;
    u8 rsvd1[4];
    svsm_pvalidate_entry entry[1];
};
static_assert(offsetof(svsm_pvalidate_call, num_entries) == 0);
static_assert(offsetof(svsm_pvalidate_call, cur_index) == 2);
static_assert(offsetof(svsm_pvalidate_call, entry) == 8);
static_assert(sizeof(svsm_pvalidate_call) == 16);

inline constexpr u64 svsm_core_pvalidate = 1;

namespace svsm_result {
inline constexpr u64 success = 0;
inline constexpr u64 incomplete = 0x80000000;
inline constexpr u64 busy = 0x80000007;
}  // namespace svsm_result
