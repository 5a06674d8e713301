#pragma once

// Quiets the machine, and enters code32_start in protected mode with setup_params.
[[noreturn]] void leave_real_mode();
