#pragma once

// Stores the BIOS's record and the MBR signature of each hard disk, as the option "edd" allows.
void probe_disk_params();
