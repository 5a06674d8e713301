// All of the modules' inline assembly. Host tests put a simulated twin of this file in its place.
#pragma once

#include "nevra/types.h"

// The distance from a per-CPU pointer to the running CPU's copy; itself reached through GS.
extern "C" unsigned long this_cpu_off;

inline unsigned long this_cpu_offset() {
    unsigned long offset;
    asm volatile("movq %%gs:%1, %0" : "=r"(offset) : "m"(this_cpu_off));
    return offset;
}

inline u8 inb(u16 port) {
    u8 value;
    asm volatile("inb %1, %0" : "=a"(value) : "d"(port));
    return value;
}

inline u16 inw(u16 port) {
    u16 value;
    asm volatile("inw %1, %0" : "=a"(value) : "d"(port));
    return value;
}

inline void outb(u8 value, u16 port) {
    asm volatile("outb %0, %1" : : "a"(value), "d"(port));
}

inline void outw(u16 value, u16 port) {
    asm volatile("outw %0, %1" : : "a"(value), "d"(port));
}
