/*
 * Stands in for the kernel under a module: locks, interrupt lines, heap, ports, log and time
 * stamps. Most services do little but count or record in core, and check rules through require,
 * which prints the log and aborts. Locks and interrupts are plain flags that are checked against
 * one another, so nothing here waits. restart_core clears the record but leaves blocks_in_use,
 * which has to keep counting blocks that are still held.
 */
#include "rigs/modules/simulated_core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/format.h"
#include "core/console.h"
#include "core/panic.h"
#include "nevra/interrupts.h"
#include "nevra/library.h"
#include "nevra/log.h"

// The linker brackets each section, if the module has one.
extern "C" {
// Weak symbols that no section defines are null, which makes the spans below empty.
[[gnu::weak]] extern const kernel_param __start_module_parameters[], __stop_module_parameters[];
[[gnu::weak]] extern debug_site __start_module_debug_sites[], __stop_module_debug_sites[];
}

namespace sim {

core_state core;
std::atomic<long> blocks_in_use;
std::atomic<long> cloned_for_stamps;
thread_local unsigned this_cpu;

void restart_core() {
    core = {};
    cloned_for_stamps = 0;
    jiffies = 0;
    enable_debug_lines(false);
    frame_listener = [](const sk_buff& /*skb*/, std::span<const u8> bytes) {
        core.received.emplace_back(bytes.begin(), bytes.end());
    };
}

void require(bool rule_holds, const char* rule) {
    if (rule_holds)
        return;
    std::fprintf(stderr, "broken rule: %s\nlog:\n%s", rule, core.log.c_str());
    std::abort();
}

std::string take_log() {
    return std::exchange(core.log, {});
}

void set_parameter(std::string_view name, int value) {
    for (const kernel_param& each : std::span(__start_module_parameters, __stop_module_parameters))
        if (each.name == name)
            return require(each.ops->set(std::to_string(value).c_str(), each.variable) == 0,
                           "the parameter takes the value");
    require(false, "the module has the parameter");
}

void enable_debug_lines(bool enabled) {
    for (debug_site& site : std::span(__start_module_debug_sites, __stop_module_debug_sites))
        site.enabled = enabled;
}

}  // namespace sim

using sim::core;
using sim::require;

volatile unsigned long jiffies;

void panic(const char* reason) {
    std::fprintf(stderr, "panic: %s\n", reason);
    std::abort();
}

void print_arguments(const char* format, va_list arguments) {
    char text[256];
    format_to_buffer(text, sizeof text, format, arguments);
    // Indentation is dropped only where a line begins; text that continues a line keeps its
    // spaces.
    const bool begins_line = core.log.empty() || core.log.back() == '\n';
    core.log += text + (begins_line ? std::strspn(text, " ") : 0);
}

void print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    print_arguments(format, arguments);
    va_end(arguments);
}

void* kzalloc(size_t size) {
    // From 2, two calls count down to 0 and the third fails. Dropping the counter then lets later
    // calls succeed without counting on below zero.
    if (core.allocations_before_failure && (*core.allocations_before_failure)-- == 0) {
        core.allocations_before_failure.reset();
        return nullptr;
    }
    ++sim::blocks_in_use;
    return std::calloc(1, size);
}

void kfree(void* block) {
    // Freeing null is allowed and must not be counted.
    if (block)
        --sim::blocks_in_use;
    std::free(block);
}

unsigned long this_cpu_offset() {
    return per_cpu_offset_of(sim::this_cpu);
}

u8 inb(u16 port) {
    return core.read_port(port);
}

void outb(u8 value, u16 port) {
    core.write_port(value, port);
}

void _raw_spin_lock(spinlock_t* lock) {
    // A handler that came in on the holder's CPU would wait for this lock for ever.
    require(core.interrupts_off || core.line_disable_depth > 0,
            "the handler cannot interrupt the holder of its lock");
    require(!std::exchange(lock->locked, 1), "a lock is free when it is taken");
    ++core.locks_held;
}

void _raw_spin_unlock(spinlock_t* lock) {
    // Called while the lock is still held, so the state it checks is what the next holder will
    // find.
    if (core.before_unlock)
        core.before_unlock();
    require(std::exchange(lock->locked, 0), "a lock is held when it is released");
    --core.locks_held;
}

unsigned long _raw_spin_lock_irqsave(spinlock_t* lock) {
    // Interrupts go off first, or _raw_spin_lock would refuse; the old state travels in the flags.
    const bool were_off = std::exchange(core.interrupts_off, true);
    _raw_spin_lock(lock);
    return were_off;
}

void _raw_spin_unlock_irqrestore(spinlock_t* lock, unsigned long flags) {
    _raw_spin_unlock(lock);
    core.interrupts_off = flags;
}

void disable_irq_nosync(unsigned /*irq*/) {
    require(core.locks_held == 0, "the line is disabled before the lock is taken");
    ++core.line_disable_depth;
}

void disable_irq(unsigned irq) {
    disable_irq_nosync(irq);
    // Unlike the nosync form, this one waits in a real kernel for a running handler, so it is
    // counted.
    ++core.waits_for_handler;
}

void enable_irq(unsigned /*irq*/) {
    require(core.locks_held == 0, "the line is enabled after the lock is released");
    require(core.line_disable_depth-- > 0, "only a disabled line is enabled");
}

void __const_udelay(unsigned long units) {
    // A unit is 2^-32 seconds: 4295 of them come to 1 microsecond, rounded down.
    constexpr unsigned long units_per_second = 1UL << 32;
    core.microseconds_waited += units * 1'000'000 / units_per_second;
}

int __SCT__cond_resched() {
    ++core.yields;
    return 0;
}

void get_random_bytes(void* buffer, size_t size) {
    std::memset(buffer, core.random_byte, size);
}

void skb_clone_tx_timestamp(sk_buff* /*skb*/) {
    require(core.locks_held == 0, "a sent frame is stamped outside the lock");
    ++sim::cloned_for_stamps;
}

void skb_tstamp_tx(sk_buff* /*skb*/, skb_shared_hwtstamps* hardware_stamps) {
    // Without hardware stamps the call asks for a software one.
    core.software_stamps += hardware_stamps == nullptr;
}

bool skb_defer_rx_timestamp(sk_buff* skb) {
    // True tells the caller that the frame is gone.
    if (core.defer_received)
        consume_skb(skb);
    return core.defer_received;
}
