// The stand-in for the kernel core: it shows what the image handed it, runs the modules in the
// initrd, and ends the emulator.

#include "core/console.h"
#include "core/report.h"
#include "core/script/script.h"
#include "core/self_check.h"
#include "core/verdict.h"
#include "machine/ports.h"
#include "machine/processor.h"

extern "C" [[noreturn]] void core_main(const boot_params& params, u64 physical_base);

void core_main(const boot_params& params, u64 physical_base) {
    print("\nNevra stand-in core\n");
    report_hand_over(params, physical_base);
    const bool all_is_well = check_own_contents() && run_initrd_script(initrd_of(params));
    end_emulator(all_is_well ? verdict::success : verdict::failure);
}

void end_emulator(verdict result) {
    print("Result: %s\n", result == verdict::success ? "success" : "FAILURE");
    machine::port_write_byte(static_cast<u8>(result), verdict_port);
    machine::halt_forever();
}
