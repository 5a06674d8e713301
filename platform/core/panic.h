#pragma once

// Ends the run as a failure: a module has broken a rule of the core.
[[noreturn]] void panic(const char* reason);
