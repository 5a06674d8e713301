// Requests to the BIOS. Each user declares the functions that it needs.
#pragma once

#include "machine/bios_call.h"

enum bios_interrupt : u8 {
    bios_video = 0x10,
    bios_disk = 0x13,
    bios_system = 0x15,
    bios_keyboard = 0x16,
    bios_clock = 0x1a,
};

struct bios_function {
    bios_interrupt interrupt;
    u16 ax;

    // For a function that takes an argument in AL.
    constexpr bios_function with(u8 al) const { return {interrupt, static_cast<u16>(ax | al)}; }
};

// Buffers are offsets in the program's segment.
struct bios_arguments {
    u16 bx;
    u16 cx;
    u16 dx;
    u16 si;
    u16 di;
    bool null_es;
};

constexpr u16 register_pair(u8 high, u8 low) {
    return static_cast<u16>(high << 8 | low);
}

// Zeros, our own segments, and the carry set: a BIOS that ignores the request reads as failing.
void bios_regs_init(bios_reg_frame& frame);

// Returns the registers as the BIOS left them.
bios_reg_frame ask_bios(bios_function function, const bios_arguments& arguments);
bios_reg_frame ask_bios(bios_function function);
