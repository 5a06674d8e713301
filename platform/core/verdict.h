// How the stand-in core ends the emulator: by a write to QEMU's debug-exit device.
#pragma once

#include "base/integers.h"

inline constexpr u16 verdict_port = 0xf4;

enum class verdict : u8 { success = 0x10, failure = 0x11 };

constexpr int emulator_status_for(verdict result) {
    return static_cast<int>(result) << 1 | 1;
}

[[noreturn]] void end_emulator(verdict result);
