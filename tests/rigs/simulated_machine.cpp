/*
 * Lets code written for bare hardware run inside a host process. RAM is mapped at its own physical
 * addresses, while registers, ports and handlers live in the one object `pc`, which the machine
 * functions read, record into or call. A test powers the machine on, installs its devices and
 * handlers, and passes the code to run. Halting or entering the core cannot return to the code, so
 * both jump back out to the innermost run.
 */
#include "rigs/simulated_machine.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include "machine/long_mode.h"
#include "machine/physical_memory.h"
#include "machine/ports.h"

extern "C" u8 delivered_state_start[], delivered_bss_start[], delivered_state_end[];

// The sanitizer's own stack for locals lies above 4 GiB, where 32-bit firmware could not reach
// them.
extern "C" const char* __asan_default_options() {
    return "detect_stack_use_after_return=0";
}

namespace sim {

machine_state pc;

namespace {

// The jump target of the innermost run, or null outside of any.
std::jmp_buf* running;
// Kept outside run, since a local changed after setjmp would have no certain value after the jump.
outcome last_stop;

[[noreturn]] void abort_test(const char* reason) {
    std::fprintf(stderr, "simulated machine: %s\n", reason);
    std::abort();
}

// The state includes the sanitizer's guard zones between the globals.
void copy_unchecked(u8* to, const u8* from, size_t size) {
    // The sanitizer does not check inline assembly, whereas it would stop memcpy at the first
    // guard zone.
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(size) : : "memory");
}

std::vector<u8> delivered_state_from(const u8* start) {
    std::vector<u8> state(address_of(delivered_state_end) - address_of(start));
    copy_unchecked(state.data(), start, state.size());
    return state;
}

// Taken once, during static initialization, as the state every power_on returns to.
const std::vector<u8> state_at_load = delivered_state_from(delivered_state_start);

void clear_ram(memory_region ram) {
    // Mapping over the old pages drops them, and fresh anonymous pages read as zero, so clearing
    // costs nothing for memory that is not touched.
    if (mmap(pointer_to(ram.start), ram.size, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0) == MAP_FAILED)
        abort_test("cannot map the RAM");
}

// A write to a port without a device, or to a device without a write handler, is lost.
void deliver(u16 port, u8 value) {
    if (const auto device = pc.ports.find(port); device != pc.ports.end() && device->second.write)
        device->second.write(port, value);
}

}  // namespace

void power_on() {
    // This also removes all devices and handlers, so they must be attached after power-on.
    pc = {};
    clear_ram({ram_start, ram_end - ram_start});
    clear_ram(high_ram);
    copy_unchecked(delivered_state_start, state_at_load.data(), state_at_load.size());
}

void attach(u16 first_port, u16 count, const port_device& device) {
    // Every port gets its own copy of the handlers, so state common to the ports must lie behind
    // what they capture. A later device replaces an earlier one.
    for (u16 i = 0; i < count; ++i)
        pc.ports[first_port + i] = device;
}

u8& physical_byte(u64 address) {
    // RAM is mapped only from ram_start up; below it, an address is an index into an array.
    return address < ram_start ? pc.lowest_memory[address] : *pointer_to<u8>(address);
}

void write_physical(u64 address, std::string_view bytes) {
    for (const char byte : bytes)
        physical_byte(address++) = byte;
}

outcome run(const std::function<void()>& code) {
    std::jmp_buf here;
    // Remembering the outer target lets runs nest: a stop inside the inner one ends only that one.
    std::jmp_buf* const outer = std::exchange(running, &here);
    // A stop comes back here with 1, having already set last_stop.
    if (setjmp(here) == 0) {
        code();
        last_stop = outcome::returned;
    }
    running = outer;
    return last_stop;
}

outcome run_before_move(const std::function<void()>& code) {
    // Puts the bss back as it was before the run, while changes to the delivered state ahead of it
    // remain.
    const std::vector<u8> bss = delivered_state_from(delivered_bss_start);
    const outcome how = run(code);
    copy_unchecked(delivered_bss_start, bss.data(), bss.size());
    return how;
}

void stop(outcome how) {
    if (!running)
        abort_test("stopped outside sim::run");
    last_stop = how;
    // The jump does not unwind the stack, so stopped code must not rely on destructors to clean
    // up.
    std::longjmp(*running, 1);
}

std::ostream& operator<<(std::ostream& out, outcome how) {
    // The order must match the enumerators of `outcome`, which serve as indices.
    constexpr const char* names[] = {"returned", "halted", "entered the core"};
    return out << names[static_cast<int>(how)];
}

std::ostream& operator<<(std::ostream& out, const port_write& write) {
    return out << std::hex << "0x" << write.value << " to port 0x" << write.port << std::dec;
}

}  // namespace sim

namespace machine {

using sim::pc;

u8 port_read_byte(u16 port) {
    const auto device = pc.ports.find(port);
    // A port that nothing answers reads as all ones.
    return device != pc.ports.end() && device->second.read ? device->second.read(port) : 0xff;
}

void port_write_byte(u8 value, u16 port) {
    pc.port_writes.push_back({port, value});
    sim::deliver(port, value);
}

void port_write_word(u16 value, u16 port) {
    // A word is recorded as one write but delivered as two bytes, low first: 0x1234 to port 0x10
    // becomes 0x34 there and 0x12 at 0x11.
    pc.port_writes.push_back({port, value});
    sim::deliver(port, low_byte(value));
    sim::deliver(port + 1, high_byte(value));
}

u8 read_physical_byte(uintptr_t address) {
    // The handler runs first, so it can still change the byte about to be read.
    if (pc.on_physical_read)
        pc.on_physical_read(address);
    // Acceptance touches pages that lie beyond the simulated RAM.
    return address < 4 * GiB ? sim::physical_byte(address) : 0xff;
}

cpuid_result cpuid_query(u32 leaf, u32 subleaf) {
    ++pc.cpuid_count;
    // A handler replaces the table entirely. The table ignores the subleaf and answers zeros for
    // an unlisted leaf.
    if (pc.on_cpuid)
        return pc.on_cpuid(leaf, subleaf);
    const auto answer = pc.cpuid.find(leaf);
    return answer != pc.cpuid.end() ? answer->second : cpuid_result{};
}

u64 read_msr(u32 index) {
    const auto msr = pc.msrs.find(index);
    // Reading an unknown MSR would fault on a real processor, so it ends the test; writing one
    // creates it.
    if (msr == pc.msrs.end())
        sim::abort_test("read of an MSR that does not exist");
    return msr->second;
}

void write_msr(u32 index, u64 value) {
    pc.msrs[index] = value;
    if (pc.on_msr_write)
        pc.on_msr_write(index, value);
}

uintptr_t read_cr0() {
    return pc.cr0;
}

void write_cr0(uintptr_t value) {
    pc.cr0 = value;
}

x87_words reset_x87() {
    // With either bit set, a real x87 instruction would raise an exception.
    if (pc.cr0 & (cr0::emulate_fpu | cr0::task_switched))
        sim::abort_test("an x87 instruction trapped");
    // 0x037f is the control word that FNINIT leaves. Without an x87 both words stay all ones.
    return pc.has_x87 ? x87_words{0, 0x037f} : x87_words{0xffff, 0xffff};
}

void pause() {}

void halt_forever() {
    sim::stop(sim::outcome::halted);
}

u64 read_cr2() {
    return pc.cr2;
}

u64 read_cr3() {
    return pc.cr3;
}

void write_cr3(u64 value) {
    // Stored before the handler runs, so the handler finds the new value in `pc`.
    pc.cr3 = value;
    if (pc.on_cr3_write)
        pc.on_cr3_write();
}

u64 read_cr4() {
    return pc.cr4;
}

void write_cr4(u64 value) {
    pc.cr4 = value;
}

u64 read_xcr0() {
    // XGETBV is an invalid opcode until CR4 enables XSAVE.
    if (!(pc.cr4 & cr4::osxsave))
        sim::abort_test("XGETBV while XSAVE is off");
    return pc.xcr0;
}

bool suspend_interrupts() {
    // Returns whether interrupts were on, so a nested caller gets false and knows not to resume
    // them.
    return std::exchange(pc.interrupts_enabled, false);
}

void resume_interrupts() {
    pc.interrupts_enabled = true;
}

void load_gdt(const desc_ptr& table) {
    pc.gdt = table;
}

void load_idt(const desc_ptr& table) {
    pc.idt = table;
}

u64 read_tsc() {
    return pc.tsc;
}

std::optional<u64> read_random() {
    return pc.rdrand();
}

void flush_page_from_caches(u64 page) {
    pc.flushed_pages.push_back(page);
}

void call_code_at(u64 address, u64 argument) {
    pc.on_call(address, argument);
}

void enter_core(u64 entry, u64 params) {
    // Both values must be recorded first, because stop does not return.
    pc.core_entry = entry;
    pc.core_params = params;
    sim::stop(sim::outcome::entered_core);
}

}  // namespace machine
