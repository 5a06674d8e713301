// A TDX guest may not execute port instructions, and asks the hypervisor instead.
#pragma once

#include "base/integers.h"

bool cpu_is_tdx_guest();

// In a TDX guest, puts the three operations below into port_access_table.
void detect_tdx_guest();

// A refused read gives all ones, and a refused write is lost, as on a bus with no such device.
u8 tdx_port_read8(u16 port);
void tdx_port_write8(u8 value, u16 port);
void tdx_port_write16(u16 value, u16 port);
