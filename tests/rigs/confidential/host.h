// What lies outside a confidential guest: its processor's identity, the hypervisor, the SVSM and
// the TDX module. The host is strict, and throws protocol_breach at anything a guest must not do.
// It knows the protocols by their published numbers, and shares no record with the image.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/address.h"
#include "base/memory.h"
#include "machine/processor.h"
#include "rigs/host_instruction.h"

enum class guest_kind { sev, sev_es, snp, snp_under_svsm, tdx };

struct protocol_breach : std::logic_error {
    using logic_error::logic_error;
};

struct termination_request {
    u64 set;
    u64 reason;
    u64 detail = 0;

    bool operator==(const termination_request&) const = default;
};

struct port_output {
    u64 port;
    u64 size;
    u64 value;

    bool operator==(const port_output&) const = default;
};

// The fields of a GHCB page that are marked valid, by their offsets.
enum class ghcb_field : u64 {
    xss = 0x140,
    rax = 0x1f8,
    rcx = 0x308,
    rdx = 0x310,
    rbx = 0x318,
    exit_code = 0x390,
    info_1 = 0x398,
    info_2 = 0x3a0,
    scratch = 0x3a8,
    xcr0 = 0x3e8,
};
using ghcb_fields = std::map<ghcb_field, u64>;

enum class page_status : u8 { usable, unaccepted, awaiting_validation, shared };

// How the host sees into its guest.
struct guest_access {
    std::function<u8*(u64 address)> memory;
    std::function<u64()> cr3;  // 0 while there are no tables to look at.
    std::function<u64()> cr4;
};

class confidential_host {
public:
    static constexpr u32 usual_cbit_position = 36;
    static constexpr u32 msr_misc_enable = 0x1a0;
    static constexpr u32 msr_ghcb = 0xc0010130;
    static constexpr u32 msr_sev_status = 0xc0010131;
    static constexpr u32 msr_calling_area = 0xc001f000;
    static constexpr u8 vmpl_under_svsm = 2;
    static constexpr u64 timestamp = 0x1234'5678'9abc'def0;
    static constexpr u64 processor_id = 7;

    confidential_host(guest_kind guest, guest_access access, u32 cbit = usual_cbit_position);

    bool encrypts_registers() const { return kind != guest_kind::sev && kind != guest_kind::tdx; }
    bool is_snp() const { return kind == guest_kind::snp || kind == guest_kind::snp_under_svsm; }

    cpuid_result cpuid(u32 leaf, u32 subleaf) const;
    void write_msr(u32 index, u64 value);
    void execute(host_instruction instruction, register_file& registers);

    void withhold(memory_region region);
    page_status status_of(u64 address) const;

    // Whether the guest's page tables map an address with the encryption bit, if they map it.
    std::optional<bool> is_mapped_encrypted(u64 address) const;

    const guest_kind kind;
    const u32 cbit_position;
    std::map<std::pair<u32, u32>, cpuid_result> leaves;  // Sub-leaf 0 stands in for unlisted ones.
    std::map<u32, u64> msrs;
    u64 largest_tdx_page = GiB;
    std::deque<u32> port_input;  // When it runs out, every port is an idle UART's.
    std::function<void(memory_region)> on_accept;

    // Ways to lie. The hooks may change what the honest host is about to answer.
    std::function<void(u64 request, u64& response)> alter_msr_response;
    std::function<void(ghcb_fields& response)> alter_page_response;
    std::function<void(host_instruction, register_file&)> alter_registers;
    std::deque<u64> svsm_excuses;  // Results that the SVSM gives instead of working.
    bool svsm_runs = true;

    // What the guest has done.
    std::vector<u64> msr_requests;
    std::vector<ghcb_fields> page_requests;
    std::vector<port_output> port_outputs;
    std::vector<memory_region> accepted;  // A page at a time.
    std::optional<termination_request> termination;
    std::string serial_text() const;

private:
    static void require(bool condition, const char* rule);

    void set_status(memory_region region, page_status from, page_status to, const char* rule);
    void accept(memory_region region, page_status from);
    u32 read_port(u64 size);

    void vmgexit(register_file& registers);
    u64 serve_msr_request(u64 request, register_file& registers);
    u64 change_page_state(u64 request);
    void run_svsm(register_file& registers);
    void validate(u64 page, bool valid);
    void pvalidate(register_file& registers);
    void rmpadjust(register_file& registers);

    void serve_page(u64 address);
    ghcb_fields serve_cpuid(const ghcb_fields& request) const;
    ghcb_fields serve_port_register(const ghcb_fields& request);
    ghcb_fields serve_port_string(const ghcb_fields& request, u64 page);

    void tdcall(register_file& registers);
    void tdx_port_access(register_file& registers);
    u64 tdx_accept_page(u64 operand);

    guest_access access_;
    std::vector<page_status> pages_;
    std::set<u64> once_shared_;
    u16 protocol_version_ = 0;
    std::optional<u64> registered_ghcb_;
};

std::ostream& operator<<(std::ostream& out, guest_kind kind);
std::ostream& operator<<(std::ostream& out, const termination_request& request);
