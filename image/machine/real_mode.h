// The processor in real mode. The program's code, data, heap and stack share one segment, which
// begins with the image file's first byte.
#pragma once

#include "machine/physical_memory.h"

struct [[gnu::packed]] far_pointer {
    u16 offset;
    u16 segment;

    constexpr u32 linear() const { return segment * paragraph_size + offset; }
};
static_assert(offsetof(far_pointer, segment) == 2);

struct segment_registers {
    u16 ds;
    u16 fs;
    u16 gs;
};

struct [[gnu::packed]] desc_ptr32 {
    u16 size;  // The table's last valid offset.
    u32 address;
};
static_assert(offsetof(desc_ptr32, address) == 2);
static_assert(sizeof(desc_ptr32) == 6);

namespace machine {

segment_registers read_segments();

// Between pointers and offsets in the program's segment.
u16 offset_of(const void* object);
void* object_at(u16 offset);

u16 end_of_program();
u16 stack_pointer();

inline u32 linear_address_of(u16 offset) {
    return far_pointer{offset, read_segments().ds}.linear();
}

// Like read_physical_byte, these reach up to ffff:ffff, and leave FS changed.
u32 read_physical_dword(u32 address);
void write_physical_dword(u32 address, u32 value);
void write_physical_word(u32 address, u16 value);

void disable_interrupts();
void load_idt32(const desc_ptr32& table);
void load_gdt32(const desc_ptr32& table);

// `routine` is a far_pointer. It may change every general register.
void call_far(u32 routine);

// Jumps to `entry` with `params` in ESI. The loaded descriptor table must hold the boot protocol's
// selectors: code, data and a task-state segment.
extern "C" [[noreturn]] void switch_to_protected_mode(u32 entry, u32 params);

}  // namespace machine
