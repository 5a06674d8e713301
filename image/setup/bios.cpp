/*
 * Builds a complete register frame for each BIOS request: defaults first, then the function and
 * its arguments over them. The same frame receives the registers after the interrupt.
 */
#include "setup/bios.h"

#include "machine/real_mode.h"

void bios_regs_init(bios_reg_frame& frame) {
    const auto [ds, fs, gs] = machine::read_segments();
    frame = {.gs = gs, .fs = fs, .es = ds, .ds = ds, .eflags = bios_reg_frame::carry_flag};
}

bios_reg_frame ask_bios(bios_function function, const bios_arguments& arguments) {
    bios_reg_frame frame;
    bios_regs_init(frame);
    frame.ax = function.ax;
    frame.bx = arguments.bx;
    frame.cx = arguments.cx;
    frame.dx = arguments.dx;
    frame.si = arguments.si;
    frame.di = arguments.di;
    // Otherwise ES keeps our data segment from the defaults, which buffer offsets rely on.
    if (arguments.null_es)
        frame.es = 0;
    machine::bios_call(function.interrupt, &frame, &frame);
    return frame;
}

bios_reg_frame ask_bios(bios_function function) {
    return ask_bios(function, {});
}
