// The keyboard, through the BIOS. Keys are ASCII codes, and 0 for a key that has none.
#pragma once

#include "base/integers.h"

// Stores the state of the shift keys, and sets the fastest repeat rate.
void set_up_keyboard();

bool bios_key_waiting();
char bios_read_key();
void bios_drain_keys();

// 0 after about 30 seconds.
char read_key_or_timeout();
