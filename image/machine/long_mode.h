// The instructions that only the 64-bit code uses.
#pragma once

#include <optional>

#include "base/bits.h"
#include "formats/descriptors.h"

namespace cr4 {
inline constexpr u64 global_pages = bit(7);
inline constexpr u64 la57 = bit(12);
inline constexpr u64 osxsave = bit(18);
inline constexpr u64 protection_keys = bit(22);
}  // namespace cr4

namespace machine {

u64 read_cr2();
u64 read_cr3();
void write_cr3(u64 value);
u64 read_cr4();
void write_cr4(u64 value);

// Only while cr4::osxsave is set.
u64 read_xcr0();

// Returns whether they were enabled, and so are to be resumed.
bool suspend_interrupts();
void resume_interrupts();

void load_gdt(const desc_ptr& table);
void load_idt(const desc_ptr& table);

u64 read_tsc();

// One try of RDRAND.
std::optional<u64> read_random();

// Writes a 4 KiB page back from every cache.
void flush_page_from_caches(u64 page);

// Calls code that was copied to `address`.
void call_code_at(u64 address, u64 argument);

// Jumps to the core, with the address of boot_params where the boot protocol wants it.
[[noreturn]] void enter_core(u64 entry, u64 params);

}  // namespace machine
