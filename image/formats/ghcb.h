// The Guest-Hypervisor Communication Block, through which an SEV-ES guest asks for service.
#pragma once

#include "base/address.h"
#include "base/bits.h"

// A page shared with the hypervisor. Each side believes only the fields that the other marked
// valid.
struct alignas(page_size) ghcb {
    u8 unused1[0x140];
    u64 xss;
    u8 unused2[0xb0];
    u64 rax;
    u8 unused3[0x108];
    u64 rcx;
    u64 rdx;
    u64 rbx;
    u8 unused4[0x70];
    u64 sw_exit_code;
    u64 sw_exit_info_1;
    u64 sw_exit_info_2;
    u64 sw_scratch;
    u8 unused5[0x38];
    u64 xcr0;
    u64 valid_bitmap[2];  // A bit for each 8 bytes above.
    u8 unused6[0x400];
    u8 shared_buffer[2032];
    u8 unused7[10];
    u16 protocol_version;
    u32 ghcb_usage;

    using field = u64 ghcb::*;

    void invalidate() { sw_exit_code = valid_bitmap[0] = valid_bitmap[1] = 0; }

    void set(field which, u64 value) {
        this->*which = value;
        valid_bitmap[index_of(which) / 64] |= bit(index_of(which) % 64);
    }

    bool is_valid(field which) const {
        return valid_bitmap[index_of(which) / 64] & bit(index_of(which) % 64);
    }

private:
    size_t index_of(field which) const {
        return (address_of(&(this->*which)) - address_of(this)) / sizeof(u64);
    }
};
static_assert(offsetof(ghcb, xss) == 0x140);
static_assert(offsetof(ghcb, rax) == 0x1f8);
static_assert(offsetof(ghcb, rcx) == 0x308);
static_assert(offsetof(ghcb, rdx) == 0x310);
static_assert(offsetof(ghcb, rbx) == 0x318);
static_assert(offsetof(ghcb, sw_exit_code) == 0x390);
static_assert(offsetof(ghcb, sw_exit_info_1) == 0x398);
static_assert(offsetof(ghcb, sw_exit_info_2) == 0x3a0);
static_assert(offsetof(ghcb, sw_scratch) == 0x3a8);
static_assert(offsetof(ghcb, xcr0) == 0x3e8);
static_assert(offsetof(ghcb, valid_bitmap) == 0x3f0);
static_assert(offsetof(ghcb, shared_buffer) == 0x800);
static_assert(offsetof(ghcb, protocol_version) == 0xffa);
static_assert(offsetof(ghcb, ghcb_usage) == 0xffc);
static_assert(sizeof(ghcb) == page_size);

inline constexpr u32 ghcb_standard_usage = 0;

// The first version with the requests that an SEV-SNP guest needs.
inline constexpr u16 snp_protocol_version = 2;

// The error code of a #VC exception, and the sw_exit_code of a request.
namespace svm_exit {
inline constexpr u64 rdtsc = 0x6e;
inline constexpr u64 cpuid = 0x72;
inline constexpr u64 ioio = 0x7b;
inline constexpr u64 rdtscp = 0x87;
inline constexpr u64 terminate = 0x8000fffe;
}  // namespace svm_exit

// The sw_exit_info_1 of an svm_exit::ioio request.
namespace ioio {
inline constexpr u64 input = bit(0);
inline constexpr u64 string = bit(2);
inline constexpr u64 repeated = bit(3);
inline constexpr u64 segment_es = 0 << 10;
inline constexpr u64 segment_ds = 3 << 10;

// One bit for each size: 1, 2 or 4 bytes of data, and 2, 4 or 8 bytes of address.
constexpr u64 data_size(u64 bytes) {
    return bytes << 4;
}
constexpr u64 address_size(u64 bytes) {
    return bytes << 6;
}
constexpr u64 port(u16 number) {
    return u64{number} << 16;
}
}  // namespace ioio

// The low half of sw_exit_info_1 in a response.
enum class ghcb_response : u32 { done = 0, raise_exception = 1 };

// The sw_exit_info_2 of a ghcb_response::raise_exception.
struct injected_event {
    static constexpr u32 type_exception = 3;

    u32 vector : 8;
    u32 type : 3;
    u32 error_code_valid : 1;
    u32 reserved : 19;
    u32 valid : 1;
    u32 error_code;
};
static_assert(offsetof(injected_event, error_code) == 4);
static_assert(sizeof(injected_event) == sizeof(u64));

// Without a page, a request and its response travel in the GHCB register, their code in bits 11:0.
enum class ghcb_msr_code : u64 {
    info_response = 0x001,
    info_request = 0x002,
    cpuid_request = 0x004,
    cpuid_response = 0x005,
    register_page_request = 0x012,
    register_page_response = 0x013,
    page_state_request = 0x014,
    page_state_response = 0x015,
    run_vmpl_request = 0x016,
    run_vmpl_response = 0x017,
    features_request = 0x080,
    features_response = 0x081,
    terminate_request = 0x100,
};

enum class page_state : u64 { guest_private = 1, shared = 2 };

namespace hypervisor_feature {
inline constexpr u64 snp = bit(0);
inline constexpr u64 multiple_vmpls = bit(5);
}  // namespace hypervisor_feature
