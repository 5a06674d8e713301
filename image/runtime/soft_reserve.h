// The one option of the firmware stub that the placement of either road asks about.
#pragma once

// Only the stub sets it.
extern bool stub_opt_nosoftreserve;

// Whether memory that the firmware marks for a specific purpose is kept from general use.
bool soft_reserve_honoured();
