// The hypervisor's side of the GHCB register, the reverse map's instructions, and the SVSM.

#include <algorithm>
#include <utility>

#include "rigs/confidential/host.h"

namespace {

constexpr u64 highest_version = 2;
constexpr u64 lowest_version = 1;
// The first version with the requests of SEV-SNP. The guests here know no later one.
constexpr u64 snp_version = 2;
constexpr u64 snp_feature = bit(0);
constexpr u64 multiple_vmpls_feature = bit(5);

constexpr u64 code_of(u64 message) {
    return bit_field(message, 11, 0);
}

// A guest takes the highest version that both sides know. Where there is none, the version is 0,
// which no request may name.
u16 agreed_version(u64 response) {
    const u64 highest = response >> 48;
    const u64 lowest = bit_field(response, 47, 32);
    if (code_of(response) != 0x001 || highest == 0 || lowest > snp_version)
        return 0;
    return static_cast<u16>(std::min(highest, snp_version));
}

enum request_code : u64 {
    ghcb_address = 0x000,
    sev_information = 0x002,
    cpuid_register = 0x004,
    register_ghcb = 0x012,
    page_state_change = 0x014,
    run_at_vmpl = 0x016,
    hypervisor_features = 0x080,
    terminate = 0x100,
};

}  // namespace

void confidential_host::vmgexit(register_file& registers) {
    require(encrypts_registers(), "VMGEXIT is for SEV-ES guests");
    const u64 request = msrs.at(msr_ghcb);
    if (code_of(request) == ghcb_address)
        return serve_page(request);

    msr_requests.push_back(request);
    if (code_of(request) == terminate) {
        require(request >> 24 == 0, "a termination request has a set and a reason");
        termination = {bit_field(request, 15, 12), bit_field(request, 23, 16)};
        return;
    }

    u64 response = serve_msr_request(request, registers);
    if (alter_msr_response)
        alter_msr_response(request, response);
    if (code_of(request) == sev_information)
        protocol_version_ = agreed_version(response);
    msrs[msr_ghcb] = response;
}

u64 confidential_host::serve_msr_request(u64 request, register_file& registers) {
    if (request == sev_information)
        return highest_version << 48 | lowest_version << 32 | cbit_position << 24 | 0x001;
    if (bit_field(request, 29, 0) == cpuid_register) {
        const auto [eax, ebx, ecx, edx] = cpuid(high_half(request), 0);
        const u32 results[] = {eax, ebx, ecx, edx};
        return join_halves(low_half(request) + 1, results[bit_field(request, 31, 30)]);
    }

    require(is_snp(), "the other requests are for SEV-SNP guests");
    if (request == hypervisor_features)
        return (snp_feature | multiple_vmpls_feature) << 12 | 0x081;
    if (code_of(request) == page_state_change)
        return change_page_state(request);
    if (code_of(request) == register_ghcb) {
        registered_ghcb_ = align_down(request, page_size);
        return *registered_ghcb_ | 0x013;
    }

    require(request == run_at_vmpl && kind == guest_kind::snp_under_svsm, "a request is known");
    if (svsm_runs)
        run_svsm(registers);
    return 0x017;
}

u64 confidential_host::change_page_state(u64 request) {
    const memory_region page{bit_field(request, 51, 12) * page_size, page_size};
    const u64 operation = request >> 52;
    if (operation == 1) {
        const page_status from =
            once_shared_.contains(page.start) ? page_status::shared : page_status::unaccepted;
        set_status(page, from, page_status::awaiting_validation, "a page is made private once");
    } else {
        require(operation == 2, "a page becomes private or shared");
        set_status(page, page_status::awaiting_validation, page_status::shared,
                   "a page is invalidated before it is shared");
        once_shared_.insert(page.start);
    }
    return 0x015;
}

void confidential_host::validate(u64 page, bool valid) {
    if (valid)
        accept({page, page_size}, page_status::awaiting_validation);
    else
        set_status({page, page_size}, page_status::usable, page_status::awaiting_validation,
                   "only a valid page is invalidated");
}

void confidential_host::pvalidate(register_file& registers) {
    require(kind == guest_kind::snp, "PVALIDATE is for VMPL 0");
    require(registers.rcx == 0 && registers.rdx <= 1, "PVALIDATE takes a 4 KiB page and a flag");
    require(is_mapped_encrypted(registers.rax) != false, "PVALIDATE needs an encrypted mapping");
    validate(registers.rax, registers.rdx);
    registers.rax = 0;
    registers.flags &= ~carry_flag;
}

void confidential_host::rmpadjust(register_file& registers) {
    constexpr u64 permission_denied = 2;
    require(is_aligned(registers.rax, page_size) && registers.rcx == 0 && registers.rdx == 1 &&
                status_of(registers.rax) == page_status::usable,
            "RMPADJUST only probes, with VMPL 1 on a valid page");
    registers.rax = kind == guest_kind::snp_under_svsm ? permission_denied : 0;
}

void confidential_host::run_svsm(register_file& registers) {
    constexpr u64 core_pvalidate = 1;
    constexpr u64 one_entry_none_done = 1;
    constexpr u64 validate_bit = bit(2);

    const u64 calling_area = msrs.at(msr_calling_area);
    u8& call_pending = *access_.memory(calling_area);
    require(std::exchange(call_pending, 0) == 1, "an SVSM call is marked pending");
    require(registers.rax == core_pvalidate && registers.rcx == calling_area + 8,
            "the SVSM is asked to validate, with the request in the calling area");

    const u8* request = access_.memory(registers.rcx);
    const u64 entry = load<u64>(request + 8);
    require(load<u64>(request) == one_entry_none_done, "an SVSM request has one entry");
    if (svsm_excuses.empty()) {
        validate(entry & ~validate_bit, entry & validate_bit);
        store<u16>(access_.memory(registers.rcx + 2), 1);
        registers.rax = 0;
    } else {
        registers.rax = svsm_excuses.front();
        svsm_excuses.pop_front();
    }
}
