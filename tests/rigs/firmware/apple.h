// Apple's protocols for the simulated firmware, and the SMBIOS records that name a model.
#pragma once

#include "rigs/firmware/firmware.h"

namespace sim {

// Installs itself, and must outlive its use.
struct apple_protocols {
    explicit apple_protocols(firmware& owner, u64 properties_version = 0x10000,
                             u64 set_os_version = 2);
    apple_protocols(const apple_protocols&) = delete;

    bytes properties = pattern(100);
    std::vector<std::string> announced;
};

// With the second string as the product's name, if it is of type 1.
bytes smbios_structure(u8 type, const std::vector<std::string>& strings);

void add_smbios_protocol(firmware& owner, const bytes& system_information);

// Returns the entry point's bytes.
u8* add_smbios_table(firmware& owner, const bytes& structures);

}  // namespace sim
