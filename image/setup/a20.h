// Address line 20. While its gate is shut, every odd MiB is a mirror of the one below.
#pragma once

// Tries the BIOS, the keyboard controller and the fast gate in turn. Returns 0, or -1 when the gate
// stays shut.
int open_a20_gate();
