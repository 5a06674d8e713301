#include "cc_guest/tdx/hypercall.h"

#include <utility>

#include "machine/processor.h"
#include "runtime/errors.h"

namespace {

bool failure_reported;

}  // namespace

u64 __tdx_hypercall(tdx_module_args& args) {
    constexpr u64 tdg_vp_vmcall = 0;
    // The hypervisor may see RDX, RBX, RSI, RDI and R8 to R15.
    constexpr u64 exposed_registers = 0xffcc;

    args.rcx = exposed_registers;
    if (tdcall_saved_regs(tdg_vp_vmcall, args) != 0)
        __tdx_hypercall_failed();
    return args.r10;
}

void __tdx_hypercall_failed() {
    // The message itself goes out by such calls, and they may fail in their turn.
    if (std::exchange(failure_reported, true))
        machine::halt_forever();
    halt_with_error("TDVMCALL failed. TDX module bug?");
}
