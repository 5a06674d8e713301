// The simulated machine as a confidential guest.
#pragma once

#include "rigs/confidential/firmware_data.h"
#include "rigs/simulated_image.h"
#include "runtime/pt_regs.h"

namespace sim {

// A host for the machine that is powered on. With the image's interrupt table loaded, CPUID in an
// SEV-ES guest goes through the handler that the table names.
struct attached_host : confidential_host {
    explicit attached_host(guest_kind guest);
    attached_host(const attached_host&) = delete;

    void set_msr(u32 index, u64 value) { msrs[index] = pc.msrs[index] = value; }
};

// A guest at the 64-bit entry. An SEV-SNP guest has its blob in a setup_data node.
struct confidential_guest : decompressor {
    static constexpr u64 code_address = 0x30000;

    explicit confidential_guest(guest_kind kind);

    // What the entry code does before the move, and then what it does after it.
    outcome detect();
    outcome enter_moved_copy();
    // Both, for a test of what comes later. Throws if the guest halts.
    void start();

    // Raises #VC at an instruction. Afterwards `regs.ip` counts from its first byte.
    outcome raise_vc(u64 exit_code, std::vector<u8> instruction, pt_regs& regs);

    attached_host host;
    firmware_data& firmware;
};

}  // namespace sim
