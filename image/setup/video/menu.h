#pragma once

#include "base/integers.h"

// Lets the user choose a mode number. It need not be one that exists.
u16 video_mode_menu();
