// The machine that delivered code meets on the host, in place of image/machine/.
//
// Its RAM, from 64 KiB to 1 GiB, is mapped at those very addresses, and the test program's own
// statics lie below 2 GiB, so that "physical" addresses work as pointers just as in the image.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "base/address.h"
#include "formats/descriptors.h"
#include "machine/processor.h"
#include "rigs/host_instruction.h"

namespace sim {

inline constexpr u64 ram_start = 64 * KiB;
inline constexpr u64 ram_end = 1 * GiB;
// More RAM, beyond the sanitizer's own ranges. Cut to 32 bits, its addresses lead nowhere.
inline constexpr memory_region high_ram{32 * 1024 * GiB + 3 * GiB, 512 * MiB};

struct port_write {
    u16 port;
    u16 value;

    bool operator==(const port_write&) const = default;
};

struct port_device {
    std::function<u8(u16 port)> read;
    std::function<void(u16 port, u8 value)> write;
};

struct machine_state {
    // Unlisted leaves read as zeros, whatever the sub-leaf. The hook, if set, answers instead.
    std::map<u32, cpuid_result> cpuid;
    std::function<cpuid_result(u32 leaf, u32 subleaf)> on_cpuid;
    int cpuid_count = 0;

    // Reading an unlisted register aborts the test, as it would fault. The hook sees every write.
    std::map<u32, u64> msrs;
    std::function<void(u32 index, u64 value)> on_msr_write;

    u64 cr0 = 0;
    u64 cr2 = 0;
    u64 cr3 = 0;
    u64 cr4 = 0;
    u64 xcr0 = 1;
    bool interrupts_enabled = false;
    desc_ptr gdt{};
    desc_ptr idt{};
    bool has_x87 = true;
    u64 tsc = 0;
    std::function<std::optional<u64>()> rdrand;
    std::vector<u64> flushed_pages;
    std::function<void()> on_cr3_write;
    std::function<void(u64 address)> on_physical_read;
    std::function<void(u64 address, u64 argument)> on_call;
    std::function<u32(u32 function, const u32* words)> on_32bit_call;

    // Set by the jump into the core.
    u64 core_entry = 0;
    u64 core_params = 0;
    std::function<void(host_instruction, register_file&)> on_host_instruction;
    std::function<u64(u64 top_table, u64 word)> on_read_through_tables;

    // A port without a device reads as all ones. A word reaches devices as two bytes.
    std::map<u16, port_device> ports;
    std::vector<port_write> port_writes;

    // What lies below ram_start, which the host does not let us map.
    std::array<u8, ram_start> lowest_memory{};
};

extern machine_state pc;

// A fresh machine with zeroed RAM, and every global of delivered code at its load-time value.
void power_on();

void attach(u16 first_port, u16 count, const port_device& device);

// Any physical byte, those below ram_start included.
u8& physical_byte(u64 address);
void write_physical(u64 address, std::string_view bytes);

enum class outcome { returned, halted, entered_core };

// Runs delivered code until it returns or stops for good. Nothing is unwound when it stops.
outcome run(const std::function<void()>& code);
[[noreturn]] void stop(outcome how);

// The same, but what the code writes to zero-initialised data is lost, as in the image's move.
outcome run_before_move(const std::function<void()>& code);

std::ostream& operator<<(std::ostream& out, outcome how);
std::ostream& operator<<(std::ostream& out, const port_write& write);

}  // namespace sim
