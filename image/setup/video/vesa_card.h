// The modes of the VESA BIOS extensions: text, and graphics with a linear frame buffer.
#pragma once

#include "setup/video/modes.h"

card_offer probe_vesa_card();
int set_vesa_mode(const video_mode_entry& mode);

// Stores the monitor's description of itself, or a filler. Comes after the probe.
void store_edid();
