// What the host keeps for every kind of guest: the processor, the pages and the ports.

#include "rigs/confidential/host.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace {

constexpr u32 bit32(unsigned position) {
    return u32{1} << position;
}

auto leaves_for(guest_kind kind, u32 cbit_position) {
    constexpr u32 rdrand = bit32(30);
    constexpr u32 baseline_features = 0x078bfbfd;
    constexpr u32 long_mode = bit32(29);

    std::map<std::pair<u32, u32>, cpuid_result> leaves{
        {{0, 0}, {.eax = 0x21}},
        {{1, 0}, {.eax = 0xa00f11, .ecx = rdrand, .edx = baseline_features}},
        {{0x80000000, 0}, {.eax = 0x80000008}},
        {{0x80000001, 0}, {.edx = long_mode}},
    };
    if (kind == guest_kind::tdx) {
        constexpr u32 five_levels = bit32(16);
        leaves[{0, 0}] = {0x21, signature("Genu"), signature("ntel"), signature("ineI")};
        leaves[{1, 0}].eax = 0x806f8;
        leaves[{7, 0}].ecx = five_levels;
        leaves[{0x21, 0}] = {
            .ebx = signature("Inte"), .ecx = signature("    "), .edx = signature("lTDX")};
    } else {
        constexpr u32 reduction_bits = 1 << 6;
        leaves[{0x80000000, 0}].eax = 0x80000021;
        leaves[{0x8000001f, 0}] = {.eax = bit32(1) |
                                          (kind == guest_kind::snp_under_svsm ? bit32(28) : 0),
                                   .ebx = cbit_position | reduction_bits};
    }
    return leaves;
}

}  // namespace

confidential_host::confidential_host(guest_kind guest, guest_access access, u32 cbit)
    : kind(guest), cbit_position(cbit), leaves(leaves_for(guest, cbit)),
      access_(std::move(access)) {
    if (kind == guest_kind::tdx)
        msrs[msr_misc_enable] = 0x1801;
    else
        msrs[msr_sev_status] = 1 | encrypts_registers() << 1 | is_snp() << 2;
    if (encrypts_registers())
        msrs[msr_ghcb] = 0;
}

void confidential_host::require(bool condition, const char* rule) {
    if (!condition)
        throw protocol_breach(std::string("the guest broke a rule: ") + rule);
}

cpuid_result confidential_host::cpuid(u32 leaf, u32 subleaf) const {
    for (const u32 candidate : {subleaf, 0U})
        if (const auto found = leaves.find({leaf, candidate}); found != leaves.end())
            return found->second;
    return {};
}

void confidential_host::write_msr(u32 index, u64 value) {
    require(index == msr_ghcb && encrypts_registers(), "only an SEV-ES guest's GHCB is writable");
    msrs[index] = value;
}

void confidential_host::execute(host_instruction instruction, register_file& registers) {
    require((instruction == host_instruction::tdcall) == (kind == guest_kind::tdx),
            "TDCALL is for TDX guests, and the other instructions for SEV guests");
    require(!termination, "a guest that has asked for its end does nothing more");

    switch (instruction) {
    case host_instruction::vmgexit:
        vmgexit(registers);
        break;
    case host_instruction::pvalidate:
        pvalidate(registers);
        break;
    case host_instruction::rmpadjust:
        rmpadjust(registers);
        break;
    case host_instruction::tdcall:
        tdcall(registers);
        break;
    }
    if (alter_registers)
        alter_registers(instruction, registers);
}

page_status confidential_host::status_of(u64 address) const {
    const u64 frame = address / page_size;
    return frame < pages_.size() ? pages_[frame] : page_status::usable;
}

void confidential_host::set_status(memory_region region, page_status from, page_status to,
                                   const char* rule) {
    require(is_aligned(region.start | region.size, page_size), "addresses are those of pages");
    pages_.resize(std::max(pages_.size(), region.end() / page_size));
    for (u64 frame = region.start / page_size; frame < region.end() / page_size; ++frame)
        require(std::exchange(pages_[frame], to) == from, rule);
}

void confidential_host::withhold(memory_region region) {
    set_status(region, page_status::usable, page_status::unaccepted, "a page is withheld once");
}

void confidential_host::accept(memory_region region, page_status from) {
    set_status(region, from, page_status::usable, "only a page that waits for it is accepted");
    if (once_shared_.contains(region.start))
        return;
    accepted.push_back(region);
    if (on_accept)
        on_accept(region);
}

std::optional<bool> confidential_host::is_mapped_encrypted(u64 address) const {
    constexpr u64 present = bit(0);
    constexpr u64 large = bit(7);
    const u64 frame_bits = bit(cbit_position) - page_size;

    u64 entry = access_.cr3();
    if (entry == 0)
        return std::nullopt;
    for (u32 shift = access_.cr4() & bit(12) ? 48 : 39;; shift -= 9) {
        entry = load<u64>(access_.memory(entry & frame_bits) + (address >> shift) % 512 * 8);
        if (!(entry & present))
            return std::nullopt;
        if (shift == 12 || (entry & large))
            return (entry & bit(cbit_position)) != 0;
    }
}

u32 confidential_host::read_port(u64 size) {
    constexpr u32 transmitter_empty = 0x20;
    u32 value = transmitter_empty;
    if (!port_input.empty()) {
        value = port_input.front();
        port_input.pop_front();
    }
    // What lies beyond the access is the guest's to cut off.
    return size == sizeof value ? value : value | ~u32{0} << 8 * size;
}

std::string confidential_host::serial_text() const {
    constexpr u64 data_port = 0x3f8;
    constexpr u64 line_control_port = 0x3fb;

    std::string text;
    bool divisor_latch_open = false;
    for (const auto& [port, size, value] : port_outputs) {
        if (port == line_control_port)
            divisor_latch_open = value & bit(7);
        else if (port == data_port && !divisor_latch_open && value != '\r')
            text += static_cast<char>(value);
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, guest_kind kind) {
    constexpr const char* names[] = {"Sev", "SevEs", "Snp", "SnpUnderSvsm", "Tdx"};
    return out << names[static_cast<int>(kind)];
}

std::ostream& operator<<(std::ostream& out, const termination_request& request) {
    return out << "set " << request.set << ", reason " << request.reason << ", detail "
               << request.detail;
}
