#pragma once

// Describes the machine in setup_params, and goes on to the 32-bit entry.
extern "C" [[noreturn]] void setup_main();
