#include "machine/real_mode.h"

#include <algorithm>

#include "base/address.h"

extern "C" u8 setup_bss_end[];

namespace {

// Points FS at `address`, and returns the offset that is left.
u32 reach(u32 address) {
    const u16 segment = std::min<u32>(address / paragraph_size, UINT16_MAX);
    asm volatile("movw %0, %%fs" : : "r"(segment));
    return address - segment * paragraph_size;
}

template <typename T>
T read_far(u32 address) {
    T value;
    asm volatile("mov %%fs:(%1), %0" : "=q"(value) : "r"(reach(address)) : "memory");
    return value;
}

template <typename T>
void write_far(u32 address, T value) {
    asm volatile("mov %0, %%fs:(%1)" : : "q"(value), "r"(reach(address)) : "memory");
}

}  // namespace

namespace machine {

segment_registers read_segments() {
    segment_registers segments;
    asm volatile("movw %%ds, %0; movw %%fs, %1; movw %%gs, %2"
                 : "=rm"(segments.ds), "=rm"(segments.fs), "=rm"(segments.gs));
    return segments;
}

u16 offset_of(const void* object) {
    return static_cast<u16>(address_of(object));
}

void* object_at(u16 offset) {
    return pointer_to(offset);
}

u16 end_of_program() {
    return offset_of(setup_bss_end);
}

u16 stack_pointer() {
    u16 value;
    asm volatile("movw %%sp, %0" : "=r"(value));
    return value;
}

u8 read_physical_byte(uintptr_t address) {
    return read_far<u8>(address);
}

u32 read_physical_dword(u32 address) {
    return read_far<u32>(address);
}

void write_physical_dword(u32 address, u32 value) {
    write_far(address, value);
}

void write_physical_word(u32 address, u16 value) {
    write_far(address, value);
}

void disable_interrupts() {
    asm volatile("cli" : : : "memory");
}

void load_idt32(const desc_ptr32& table) {
    asm volatile("lidtl %0" : : "m"(table));
}

void load_gdt32(const desc_ptr32& table) {
    asm volatile("lgdtl %0" : : "m"(table) : "memory");
}

void call_far(u32 routine) {
    // Not in just any register: the compiler could pick ESP, which the push moves.
    asm volatile("pushal; lcallw *(%0); popal" : : "a"(&routine) : "cc", "memory");
}

}  // namespace machine
