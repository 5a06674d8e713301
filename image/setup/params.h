// The block that the setup program fills and hands over.
#pragma once

#include "formats/boot_protocol.h"

extern boot_params setup_params;

// Takes in the header as the loader has filled it.
void adopt_loader_header();

bool loader_gave_heap();
