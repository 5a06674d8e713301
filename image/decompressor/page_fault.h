#pragma once

#include "runtime/pt_regs.h"

// Maps the 2 MiB page around an address that was not mapped yet. Any other fault is reported, and
// halts the machine.
extern "C" void handle_boot_page_fault(pt_regs& regs, u64 error_code);
