// The text modes that every VGA, EGA or CGA has.
#pragma once

#include "setup/video/modes.h"

// Also finds out which of the three the adapter is.
card_offer probe_vga_card();
int set_vga_mode(const video_mode_entry& mode);
