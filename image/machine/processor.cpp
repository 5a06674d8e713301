#include "machine/processor.h"

namespace machine {

cpuid_result cpuid_query(u32 leaf, u32 subleaf) {
    cpuid_result result;
    asm volatile("cpuid"
                 : "=a"(result.eax), "=b"(result.ebx), "=c"(result.ecx), "=d"(result.edx)
                 : "a"(leaf), "c"(subleaf)
                 : "memory");
    return result;
}

u64 read_msr(u32 index) {
    u32 low;
    u32 high;
    asm volatile("rdmsr" : "=a"(low), "=d"(high) : "c"(index) : "memory");
    return join_halves(low, high);
}

void write_msr(u32 index, u64 value) {
    asm volatile("wrmsr" : : "c"(index), "a"(low_half(value)), "d"(high_half(value)) : "memory");
}

uintptr_t read_cr0() {
    uintptr_t value;
    asm volatile("mov %%cr0, %0" : "=r"(value));
    return value;
}

void write_cr0(uintptr_t value) {
    asm volatile("mov %0, %%cr0" : : "r"(value) : "memory");
}

x87_words reset_x87() {
    x87_words words{.status = 0xffff, .control = 0xffff};
    asm volatile("fninit; fnstsw %0; fnstcw %1" : "+m"(words.status), "+m"(words.control));
    return words;
}

void pause() {
    asm volatile("rep nop");
}

void halt_forever() {
    for (;;)
        asm volatile("hlt");
}

}  // namespace machine
