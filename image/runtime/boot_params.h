#pragma once

#include "formats/boot_protocol.h"

// The block that the core will receive.
extern boot_params* active_boot_params;

// A loader that copied our whole first sector into the block, and not the header alone, has set
// `sentinel`. The fields such a loader cannot know hold rubbish, and are cleared.
void sanitize_boot_params(boot_params& params);
