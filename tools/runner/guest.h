// A virtual machine that boots the image, and the QEMU command that makes it.
#pragma once

#include <functional>
#include <map>

#include "built_files.h"
#include "formats/boot_protocol.h"
#include "support/files.h"
#include "support/process.h"

enum class road {
    bios,
    protocol32,
    protocol64,
    // From here on, under UEFI firmware.
    uefi,    // The PE entry.
    uefi32,  // The ".compat" entry.
    handover64,
    handover32,
};

// What our own loader does on the 32-bit and 64-bit roads.
struct protocol_options {
    struct blob {
        u64 address;
        byte_vector bytes;
    };

    u64 image_address = 1 * MiB;
    u64 params_address = 0x90000;
    u64 cmdline_address = 0x91000;
    u64 initrd_address = 128 * MiB;

    // On the 64-bit road.
    bool five_levels = false;
    bool maps_own_tables = false;  // A switch from five levels to four reads them.

    // Further contents of memory, and a last word on boot_params.
    std::vector<blob> blobs;
    std::function<void(boot_params&)> adjust;
};

// Who starts the image on the `uefi` road.
enum class uefi_start {
    by_loader,      // Ours, from a disk.
    from_disk,      // The firmware, with no command line and no initrd.
    from_emulator,  // The firmware, given the image as it is for a handover.
};

using disk_files = std::map<path, byte_vector>;

struct firmware_options {
    uefi_start start = uefi_start::by_loader;
    bool secure_boot = false;  // Trusting the firmware package's test key.
    bool five_levels = false;  // Turned on by our 64-bit loader.
    disk_files files;          // On a FAT disk, PCI device 5.
};

struct guest {
    road entry = road::bios;
    path image = built::kernel_image;
    std::string cmdline = "earlyprintk=ttyS0,115200";
    byte_vector initrd;

    std::string memory = "512M";
    std::string cpu = "qemu64";
    command_line qemu_options;
    std::vector<int> inherited;  // Descriptors that those options name.

    protocol_options protocol;
    firmware_options firmware;
};

// The serial port is QEMU's standard output, and there is no network. The files that the guest
// needs go into `folder`.
command_line qemu_command(const guest& machine, const scratch_folder& folder);
