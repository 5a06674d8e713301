// The stand-in for the kernel core: it shows what the image handed it, and ends the emulator.

#include "core/console.h"
#include "core/report.h"
#include "core/self_check.h"
#include "core/verdict.h"
#include "machine/ports.h"
#include "machine/processor.h"

extern "C" [[noreturn]] void core_main(const boot_params& params, u64 physical_base);

void core_main(const boot_params& params, u64 physical_base) {
    print("\nNevra stand-in core\n");
    report_hand_over(params, physical_base);
    end_emulator(check_own_contents() ? verdict::success : verdict::failure);
}

void end_emulator(verdict result) {
    print("Result: %s\n", result == verdict::success ? "success" : "FAILURE");
    machine::port_write_byte(static_cast<u8>(result), verdict_port);
    machine::halt_forever();
}
