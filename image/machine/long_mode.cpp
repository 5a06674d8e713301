#include "machine/long_mode.h"

namespace machine {

u64 read_cr2() {
    u64 value;
    asm volatile("mov %%cr2, %0" : "=r"(value));
    return value;
}

u64 read_cr3() {
    u64 value;
    asm volatile("mov %%cr3, %0" : "=r"(value));
    return value;
}

void write_cr3(u64 value) {
    asm volatile("mov %0, %%cr3" : : "r"(value) : "memory");
}

u64 read_cr4() {
    u64 value;
    asm volatile("mov %%cr4, %0" : "=r"(value));
    return value;
}

void write_cr4(u64 value) {
    asm volatile("mov %0, %%cr4" : : "r"(value) : "memory");
}

u64 read_xcr0() {
    u32 low;
    u32 high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return join_halves(low, high);
}

bool suspend_interrupts() {
    constexpr u64 interrupt_flag = bit(9);
    u64 flags;
    asm volatile("pushf; pop %0; cli" : "=r"(flags) : : "memory");
    return flags & interrupt_flag;
}

void resume_interrupts() {
    asm volatile("sti" : : : "memory");
}

void load_gdt(const desc_ptr& table) {
    asm volatile("lgdt %0" : : "m"(table) : "memory");
}

void load_idt(const desc_ptr& table) {
    asm volatile("lidt %0" : : "m"(table) : "memory");
}

u64 read_tsc() {
    u32 low;
    u32 high;
    asm volatile("rdtsc" : "=a"(low), "=d"(high));
    return join_halves(low, high);
}

std::optional<u64> read_random() {
    u64 value;
    bool succeeded;
    asm volatile("rdrand %0" : "=r"(value), "=@ccc"(succeeded));
    return succeeded ? std::optional(value) : std::nullopt;
}

void flush_page_from_caches(u64 page) {
    constexpr u64 cache_line_size = 64;
    asm volatile("mfence" : : : "memory");
    for (u64 line = page; line < page + page_size; line += cache_line_size)
        asm volatile("clflush (%0)" : : "r"(line) : "memory");
}

void call_code_at(u64 address, u64 argument) {
    reinterpret_cast<void (*)(u64)>(address)(argument);
}

void enter_core(u64 entry, u64 params) {
    asm volatile("jmp *%0" : : "r"(entry), "S"(params) : "memory");
    __builtin_unreachable();
}

}  // namespace machine
