// The hypervisor's side of the GHCB page.

#include <algorithm>
#include <bit>
#include <cstring>

#include "rigs/confidential/host.h"

namespace {

using enum ghcb_field;

constexpr u64 valid_bitmap_offset = 0x3f0;
constexpr u64 valid_bitmap_size = 16;
constexpr u64 buffer_offset = 0x800;
constexpr u64 buffer_size = 2032;
constexpr u64 version_offset = 0xffa;
constexpr u64 usage_offset = 0xffc;

enum : u64 {
    exit_rdtsc = 0x6e,
    exit_cpuid = 0x72,
    exit_port = 0x7b,
    exit_rdtscp = 0x87,
    exit_terminate = 0x8000fffe,
};

ghcb_fields read_fields(const u8* page) {
    ghcb_fields fields;
    for (u64 index = 0; index < 8 * valid_bitmap_size; ++index)
        if (page[valid_bitmap_offset + index / 8] & bit(index % 8))
            fields[ghcb_field{8 * index}] = load<u64>(page + 8 * index);
    return fields;
}

// Whatever is not part of the response turns to rubbish.
void write_fields(u8* page, const ghcb_fields& fields) {
    std::memset(page, 0xa5, valid_bitmap_offset);
    std::memset(page + valid_bitmap_offset, 0, valid_bitmap_size);
    for (const auto& [field, value] : fields) {
        const auto offset = static_cast<u64>(field);
        store(page + offset, value);
        page[valid_bitmap_offset + offset / 64] |= bit(offset / 8 % 8);
    }
}

// A field too many is stale, or gives something away.
bool has_exactly(const ghcb_fields& request, std::set<ghcb_field> expected) {
    expected.insert({exit_code, info_1, info_2});
    return std::ranges::equal(request, expected, {}, &ghcb_fields::value_type::first);
}

struct port_access {
    explicit port_access(u64 info)
        : input(info & bit(0)), string(info & bit(2)), size(bit_field(info, 6, 4)),
          port(info >> 16) {}

    bool input;
    bool string;
    u64 size;
    u64 port;
};

}  // namespace

void confidential_host::serve_page(u64 address) {
    require(is_mapped_encrypted(address) == false, "the GHCB is mapped without encryption");
    require(!is_snp() || (status_of(address) == page_status::shared && registered_ghcb_ == address),
            "an SEV-SNP guest's GHCB is shared and registered");

    u8* page = access_.memory(address);
    const ghcb_fields request = page_requests.emplace_back(read_fields(page));
    require(request.contains(exit_code) && request.contains(info_1) && request.contains(info_2),
            "a request has an exit code and its information");
    require(load<u32>(page + usage_offset) == 0, "the GHCB has its standard usage");

    const u64 code = request.at(exit_code);
    if (code == exit_terminate) {
        require(has_exactly(request, {}), "a termination request has no registers");
        const u64 why = request.at(info_1);
        termination = {bit_field(why, 3, 0), why >> 4, request.at(info_2)};
        return;
    }
    require(load<u16>(page + version_offset) == protocol_version_ && protocol_version_ != 0,
            "a request names the negotiated version");

    ghcb_fields response;
    if (code == exit_port) {
        const port_access port(request.at(info_1));
        require(std::has_single_bit(port.size), "a port access has one size");
        response = port.string ? serve_port_string(request, address) : serve_port_register(request);
    } else if (code == exit_cpuid) {
        response = serve_cpuid(request);
    } else {
        require((code == exit_rdtsc || code == exit_rdtscp) && has_exactly(request, {}),
                "an exit code is known");
        response = {{rax, low_half(timestamp)}, {rdx, high_half(timestamp)}};
        if (code == exit_rdtscp)
            response[rcx] = processor_id;
    }

    response[info_1] = response[info_2] = 0;
    if (alter_page_response)
        alter_page_response(response);
    write_fields(page, response);
}

ghcb_fields confidential_host::serve_cpuid(const ghcb_fields& request) const {
    require(has_exactly(request, {rax, rcx, xcr0}) || has_exactly(request, {rax, rcx, xcr0, xss}),
            "CPUID takes a leaf, a sub-leaf and the XSAVE state");
    const cpuid_result result = cpuid(low_half(request.at(rax)), low_half(request.at(rcx)));
    return {{rax, result.eax}, {rbx, result.ebx}, {rcx, result.ecx}, {rdx, result.edx}};
}

ghcb_fields confidential_host::serve_port_register(const ghcb_fields& request) {
    const port_access port(request.at(info_1));
    require(has_exactly(request, {rax}) && request.at(info_2) == 0, "IN and OUT take RAX");
    require(request.at(rax) >> (port.input ? 0 : 8 * port.size) == 0,
            "no more of RAX is shown than is written");
    if (port.input)
        return {{rax, join_halves(read_port(port.size), ~0U)}};
    port_outputs.push_back({port.port, port.size, request.at(rax)});
    return {};
}

ghcb_fields confidential_host::serve_port_string(const ghcb_fields& request, u64 page) {
    const port_access port(request.at(info_1));
    const u64 count = request.at(info_2);
    require(has_exactly(request, {scratch}) && request.at(scratch) == page + buffer_offset &&
                count <= buffer_size / port.size,
            "a string lies in the GHCB's buffer");

    u8* element = access_.memory(page + buffer_offset);
    for (u64 i = 0; i < count; ++i, element += port.size) {
        u64 value = port.input ? read_port(port.size) : 0;
        if (port.input) {
            std::memcpy(element, &value, port.size);
        } else {
            std::memcpy(&value, element, port.size);
            port_outputs.push_back({port.port, port.size, value});
        }
    }
    return {};
}
