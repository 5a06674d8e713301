// A video BIOS's own text modes, which only trial can find.
#pragma once

#include "setup/video/modes.h"

card_offer probe_bios_card();
int set_bios_mode(const video_mode_entry& mode);
