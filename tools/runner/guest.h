// A virtual machine that boots the image, and the QEMU command that makes it.
#pragma once

#include <functional>

#include "built_files.h"
#include "formats/boot_protocol.h"
#include "support/files.h"
#include "support/process.h"

enum class road { bios, protocol32, protocol64 };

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
    bool five_levels = false;  // On the 64-bit road.

    // Further contents of memory, and a last word on boot_params.
    std::vector<blob> blobs;
    std::function<void(boot_params&)> adjust;
};

struct guest {
    road entry = road::bios;
    path image = built::kernel_image;
    std::string cmdline = "earlyprintk=ttyS0,115200";
    byte_vector initrd;

    std::string memory = "512M";
    std::string cpu = "qemu64";
    command_line qemu_options;

    protocol_options protocol;
};

// The serial port is QEMU's standard output, and there is no network. The files that the guest
// needs go into `folder`.
command_line qemu_command(const guest& machine, const scratch_folder& folder);
