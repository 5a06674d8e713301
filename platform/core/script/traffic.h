// Frames for network devices to carry. Each is false after a refusal.
#pragma once

#include "nevra/netdevice.h"

// Frames of the shortest length, which nobody checks.
bool send_frames(net_device* from, const mac_address& destination, unsigned count);

// Frames of every length from a bare header to the longest, which must arrive in order and intact.
bool exchange_frames(net_device* from, net_device* to, unsigned count);
