// Takes the good manners out of the emulator's BIOS.
#pragma once

#include "rigs/debugger.h"

// From now on, a service that code in `victim_segment` asks for returns with the direction flag
// set, foreign data segments and rubbish in the high half of ESP. It runs on a stack of its own, so
// that the use of the caller's does not depend on the BIOS's version.
void make_bios_impolite(debugger& cpu, u16 victim_segment);
