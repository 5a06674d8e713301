#include "core/runtime/processor.h"

#include <utility>

#include "base/address.h"
#include "core/console.h"
#include "core/panic.h"
#include "core/services/network.h"
#include "core/verdict.h"
#include "machine/long_mode.h"
#include "machine/processor.h"
#include "nevra/library.h"

// Only its address counts. A module that reads it without GS gets an offset that faults.
constinit unsigned long this_cpu_off = bit(63);

namespace {

constexpr u32 msr_gs_base = 0xc0000101;
constexpr u64 code64_descriptor = 0x00af9a000000ffff;

constinit u64 gdt[] = {0, 0, code64_descriptor};
static_assert(code64_selector == 2 * sizeof(u64));

// Any of the possible processors will do; the first would hide a module that forgets the offset.
constexpr unsigned long running_cpu_off = per_cpu_offset_of(possible_cpus - 1);

gate_struct idt[vector_count];

// Long mode needs no data segments. Only a far transfer loads the code segment.
void load_segments() {
    const desc_ptr table{sizeof gdt - 1, address_of(gdt)};
    asm volatile("lgdt %0\n"
                 "movl %1, %%ss; movl %1, %%ds; movl %1, %%es; movl %1, %%gs\n"
                 "pushq %2; pushq $1f; lretq\n"
                 "1:"
                 :
                 : "m"(table), "r"(0), "i"(code64_selector)
                 : "memory");
    machine::write_msr(msr_gs_base, address_of(&running_cpu_off) - address_of(&this_cpu_off));
}

template <unsigned Vector>
[[gnu::interrupt]] void exception_entry(interrupt_frame* /*frame*/) {
    print("  exception: vector %u, last fault address %#lx\n", Vector, machine::read_cr2());
    panic("an exception");
}

template <unsigned... Vectors>
void catch_exceptions(std::integer_sequence<unsigned, Vectors...> /*vectors*/) {
    (set_interrupt_entry(Vectors, exception_entry<Vectors>), ...);
}

}  // namespace

void take_over_processor() {
    load_segments();
    catch_exceptions(std::make_integer_sequence<unsigned, exception_count>());
    machine::load_idt({sizeof idt - 1, address_of(idt)});
}

void set_interrupt_entry(unsigned vector, interrupt_entry entry) {
    idt[vector] = make_gate(address_of(entry), code64_selector, interrupt_gate_bits);
}

void panic(const char* reason) {
    disable_interrupts();
    print("  panic: %s\n", reason);
    end_emulator(verdict::failure);
}

// Good enough to tell devices apart, and for nothing secret.
void get_random_bytes(void* buffer, size_t size) {
    static u32 pool;
    for (u8& byte : std::span(static_cast<u8*>(buffer), size)) {
        const u64 time = machine::read_tsc();
        pool = crc32_le(pool, reinterpret_cast<const u8*>(&time), sizeof time);
        byte = low_byte(pool);
    }
}
