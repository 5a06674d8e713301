// The simulated firmware's display, keyboard and PCI bus. Each installs itself, and must outlive
// its use.
#pragma once

#include "formats/uefi_devices.h"
#include "rigs/firmware/firmware.h"

namespace sim {

class display {
public:
    display(firmware& owner, std::vector<gop_mode_info> modes, u32 first_mode = 0,
            u64 frame_buffer = 0xc0000000);
    display(const display&) = delete;

    void mark_as_console();
    void add_active_edid(const bytes& edid);
    void add_discovered_edid(const bytes& edid);

    u32 current_mode() const { return state_[1]; }

private:
    void enter(u32 mode);
    void add_edid(const efi_guid& guid, const bytes& edid);

    firmware& owner_;
    std::vector<gop_mode_info> modes_;
    u64 handle_;
    u32* state_;
};

// With the timer services that waiting for it takes.
struct keyboard {
    explicit keyboard(firmware& owner);
    keyboard(const keyboard&) = delete;

    bool key_pressed = false;
    u64 microseconds_waited = 0;
    // When each timer is due, in units of 100 ns; 0 when it is not set.
    std::map<u64, u64> open_timers;
};

class pci_bus {
public:
    struct device {
        u64 bus;
        u16 device_class;
        bytes rom;
        u16 command = 0x0107;
        bool connected = true;
    };

    explicit pci_bus(firmware& owner);
    pci_bus(const pci_bus&) = delete;

    // The n-th is device n, function 2, of segment 1; its vendor is 0x1af4 and its own id 0x100 +
    // n.
    device& add(device added);

private:
    firmware& owner_;
    std::map<u64, device> devices_;
};

}  // namespace sim
