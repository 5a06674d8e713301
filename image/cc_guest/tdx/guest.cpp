/*
 * Recognises a TDX guest by its CPUID signature and turns port accesses into hypercalls.
 * detect_tdx_guest swaps the three port functions into port_access_table, so code that goes
 * through the table needs no change. It has to run after the table has received its plain
 * operations, which would otherwise undo the swap.
 */
#include "cc_guest/tdx/guest.h"

#include "cc_guest/tdx/hypercall.h"
#include "common/port_access.h"
#include "machine/processor.h"

namespace {

constexpr u32 cpuid_tdx = 0x21;

constexpr u64 instruction_io = 30;
enum direction : u64 { direction_in = 0, direction_out = 1 };

tdx_module_args port_request(direction way, u16 port, u64 size, u64 value = 0) {
    return {.r11 = instruction_io, .r12 = size, .r13 = way, .r14 = port, .r15 = value};
}

void write_port(u16 port, u64 size, u64 value) {
    tdx_module_args args = port_request(direction_out, port, size, value);
    __tdx_hypercall(args);
}

}  // namespace

bool cpu_is_tdx_guest() {
    const cpuid_result leaf = machine::cpuid_query(cpuid_tdx);
    return join_halves(leaf.ebx, leaf.edx) == signature("IntelTDX") &&
           leaf.ecx == signature("    ");
}

void detect_tdx_guest() {
    if (!cpu_is_tdx_guest())
        return;
    port_access_table.read_byte = tdx_port_read8;
    port_access_table.write_byte = tdx_port_write8;
    port_access_table.write_word = tdx_port_write16;
}

u8 tdx_port_read8(u16 port) {
    tdx_module_args args = port_request(direction_in, port, sizeof(u8));
    // R11 took the request number out and brings the value back, so it is read only when the
    // status is 0.
    return static_cast<u8>(__tdx_hypercall(args) == 0 ? args.r11 : all_ones);
}

void tdx_port_write8(u8 value, u16 port) {
    write_port(port, sizeof value, value);
}

void tdx_port_write16(u16 value, u16 port) {
    write_port(port, sizeof value, value);
}
