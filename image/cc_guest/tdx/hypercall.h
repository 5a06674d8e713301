// A call to the hypervisor, by way of the TDX module.
#pragma once

#include "machine/tdcall.h"

// Returns the hypervisor's status, 0 for success.
u64 __tdx_hypercall(tdx_module_args& args);

// The module would not pass a call on.
[[noreturn]] void __tdx_hypercall_failed();
