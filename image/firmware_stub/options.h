// The stub's own command-line options.
#pragma once

extern bool stub_opt_nosoftreserve;

// Whether memory that the firmware marks for a specific purpose is kept from general use.
bool soft_reserve_honoured();
