// The image's interrupt table, in its three stages.
#pragma once

#include "runtime/pt_regs.h"

extern volatile int early_nmi_count;

extern "C" {

// Before the move: #VC only.
void install_early_idt();

// In the moved copy: page faults, NMIs and, in an SEV-ES guest, #VC.
void install_decompressor_idt();

void note_early_nmi(pt_regs& regs, u64 error_code);
}

// Leaves an empty table for the core.
void teardown_boot_exceptions();
