/*
 * Builds the whole QEMU command for a guest. qemu_command lays down what every road shares,
 * road_options adds what the chosen road needs to start the image, and the guest's own options end
 * the list. A road may also write files into the folder, which must therefore outlive QEMU.
 */
#include "runner/guest.h"

#include "core/verdict.h"
#include "runner/bios_road.h"
#include "runner/firmware_road.h"
#include "runner/protocol_road.h"
#include "support/hex.h"

namespace {

command_line road_options(const guest& machine, const scratch_folder& folder) {
    switch (machine.entry) {
    case road::bios:
        return bios_road_options(machine, folder);
    case road::protocol32:
    case road::protocol64:
        return protocol_road_options(machine, folder);
    case road::uefi:
    case road::uefi32:
    case road::handover64:
    case road::handover32:
        return firmware_road_options(machine, folder);
    }
    return {};
}

}  // namespace

command_line qemu_command(const guest& machine, const scratch_folder& folder) {
    command_line command{"qemu-system-x86_64", "-nodefaults", "-no-user-config", "-no-reboot"};
    append(command, {"-accel", "tcg", "-cpu", machine.cpu, "-m", machine.memory});
    append(command, {"-display", "none", "-vga", "std", "-serial", "stdio", "-nic", "none"});
    // A guest write to this port ends QEMU, with an exit status made from the value written.
    append(command, {"-device", "isa-debug-exit,iobase=" + hex(verdict_port)});
    append(command, road_options(machine, folder));
    append(command, machine.qemu_options);
    return command;
}
