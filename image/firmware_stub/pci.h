// PCI devices, through the firmware. A device that fails is passed over.
#pragma once

#include "formats/boot_protocol.h"

// Appends a setup_data node for each option ROM that the firmware holds.
void collect_pci_option_roms(boot_params& params);

// Stops devices behind bridges from writing to memory while the core takes over.
void quiesce_pci_bus_masters();
