// The hypervisor says which bit means "encrypted". With a wrong one, we would write in the clear.
#pragma once

#include "base/integers.h"

// Returns `top_table` if what we write now reads the same through it, and halts otherwise.
u64 check_cbit_after_cr3_switch(u64 top_table);

// What is written; the check before long mode uses it too.
extern "C" u64 cbit_check_word;
