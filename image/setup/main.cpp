#include "setup/main.h"

#include "common/port_access.h"
#include "machine/processor.h"
#include "setup/bios.h"
#include "setup/cmdline.h"
#include "setup/console.h"
#include "setup/cpu_check.h"
#include "setup/disks.h"
#include "setup/heap.h"
#include "setup/keyboard.h"
#include "setup/memory_map.h"
#include "setup/params.h"
#include "setup/protected_mode.h"
#include "setup/video/select.h"

namespace {

void start_console() {
    setup_select_console();
    if (setup_cmdline_flag("debug"))
        setup_puts("early console in setup code\n");
}

void require_suitable_cpu() {
    if (setup_check_cpu() == 0)
        return;
    setup_puts("Unable to boot - please use a kernel appropriate for your CPU.\n");
    machine::halt_forever();
}

void announce_long_mode() {
    constexpr bios_function declare_target_mode{bios_system, 0xec00};
    constexpr u16 long_mode_only = 2;
    ask_bios(declare_target_mode, {.bx = long_mode_only});
}

void probe_speedstep() {
    constexpr int first_level_with_speedstep = 6;
    constexpr u16 query_ist = 0xe980;
    if (setup_cpu_info.level < first_level_with_speedstep)
        return;

    bios_reg_frame frame;
    bios_regs_init(frame);
    frame.ax = query_ist;
    frame.edx = signature("CISG");
    machine::bios_call(bios_system, &frame, &frame);
    setup_params.ist_info = {
        .signature = frame.eax, .command = frame.ebx, .event = frame.ecx, .perf_level = frame.edx};
}

}  // namespace

void setup_main() {
    port_access_table = plain_port_operations();
    adopt_loader_header();
    start_console();
    set_up_heap();
    require_suitable_cpu();
    announce_long_mode();
    probe_memory_layout();
    set_up_keyboard();
    probe_speedstep();
    probe_disk_params();
    select_video_mode();
    leave_real_mode();
}
