// Every port access goes through one table, so that a TDX guest can swap in hypervisor calls.
#pragma once

#include "base/integers.h"

struct port_operations {
    u8 (*read_byte)(u16 port);
    void (*write_byte)(u8 value, u16 port);
    void (*write_word)(u16 value, u16 port);
};

// Empty until the program fills it; on the firmware road it stays so.
extern port_operations port_access_table;

port_operations plain_port_operations();
