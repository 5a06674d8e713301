// The decompressor's GHCB: a page of the image, shared with the hypervisor from its first use until
// just before the core is entered.
#pragma once

#include "formats/ghcb.h"

extern ghcb decompressor_ghcb_page;

// Null while the page is not shared.
extern ghcb* active_ghcb;

// False if the page's mapping cannot be changed.
bool init_boot_ghcb();

void release_boot_ghcb();

bool fault_hits_ghcb(u64 address);

// Halts without RDRAND: every other source of randomness is in the hypervisor's hands.
bool sev_es_check_cpu_features();
