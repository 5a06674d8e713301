#include "setup/a20.h"

#include "machine/real_mode.h"
#include "setup/bios.h"
#include "setup/port_delay.h"

namespace {

constexpr int most_attempts = 255;

// Tries of a probe. The hardware gates may take their time.
constexpr u32 short_probe = 32;
constexpr u32 long_probe = 1 << 21;

constexpr bios_function enable_a20{bios_system, 0x2401};

namespace kbc {
constexpr u16 data_port = 0x60;
constexpr u16 status_port = 0x64;
constexpr u16 command_port = 0x64;

constexpr u8 output_full = bit(0);
constexpr u8 input_full = bit(1);
constexpr u8 floating_bus = 0xff;

constexpr u8 write_output_port = 0xd1;
constexpr u8 output_port_with_a20 = 0xdf;
constexpr u8 null_command = 0xff;

constexpr int most_polls = 100'000;
constexpr int most_floating_readings = 32;
}  // namespace kbc

// Whether the gate is open. The value keeps changing, since memory above may equal it by chance.
bool a20_probe(u32 tries) {
    constexpr u32 test_cell = 0x200;  // The vector of an interrupt that nothing raises here.
    constexpr u32 mirror = test_cell + 1 * MiB;

    const u32 saved = machine::read_physical_dword(test_cell);
    bool open = false;
    for (u32 value = saved + 1; !open && tries > 0; ++value, --tries) {
        machine::write_physical_dword(test_cell, value);
        port_delay();
        open = machine::read_physical_dword(mirror) != value;
    }
    machine::write_physical_dword(test_cell, saved);
    return open;
}

u8 read_after_delay(u16 port) {
    port_delay();
    return port_access_table.read_byte(port);
}

// Returns 0 once the keyboard controller can take a byte, or -1 when there is none that does.
int kbc_drain() {
    int floating_readings = 0;
    for (int poll = 0; poll < kbc::most_polls; ++poll) {
        const u8 status = read_after_delay(kbc::status_port);
        if (status == kbc::floating_bus && ++floating_readings == kbc::most_floating_readings)
            break;
        if (status & kbc::output_full)
            read_after_delay(kbc::data_port);
        else if (!(status & kbc::input_full))
            return 0;
    }
    return -1;
}

void kbc_send(u8 value, u16 port) {
    port_access_table.write_byte(value, port);
    kbc_drain();
}

void open_by_keyboard_controller() {
    kbc_drain();
    kbc_send(kbc::write_output_port, kbc::command_port);
    kbc_send(kbc::output_port_with_a20, kbc::data_port);
    // A USB controller that imitates this one acts only once the sequence is closed.
    kbc_send(kbc::null_command, kbc::command_port);
}

void open_by_fast_gate() {
    constexpr u16 system_control_port = 0x92;
    constexpr u8 reset_machine = bit(0);
    constexpr u8 a20_open = bit(1);
    const u8 control = port_access_table.read_byte(system_control_port);
    port_access_table.write_byte((control | a20_open) & ~reset_machine, system_control_port);
}

// The gentlest first: on some machines the later methods do harm.
bool try_every_method() {
    if (a20_probe(short_probe))
        return true;

    ask_bios(enable_a20);
    if (a20_probe(short_probe))
        return true;

    // While the controller drains, the BIOS's request may still take effect.
    const bool has_controller = kbc_drain() == 0;
    if (a20_probe(short_probe))
        return true;

    if (has_controller) {
        open_by_keyboard_controller();
        if (a20_probe(long_probe))
            return true;
    }

    open_by_fast_gate();
    return a20_probe(long_probe);
}

}  // namespace

int open_a20_gate() {
    for (int attempt = 0; attempt < most_attempts; ++attempt)
        if (try_every_method())
            return 0;
    return -1;
}
