// The instructions of the image that behave differently in a confidential guest.
#pragma once

#include "support/elf_file.h"

enum class trap {
    cpuid,
    rdtsc,
    port_access,
    rdmsr,
    wrmsr,
    control_write,  // To CR0 or CR4.
    hlt,
    vmgexit,
    pvalidate,
    rmpadjust,
    tdcall,
};

struct trap_site {
    u64 offset;
    u64 length;
    trap kind;
};

// Both may include places inside other instructions, which are never reached.
std::vector<trap_site> find_trap_sites(const elf_file& image);
std::vector<trap_site> find_trap_sites_in_assembly(std::span<const u8> code);
