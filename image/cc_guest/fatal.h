#pragma once

// halt_with_error for a formatted text, less one final line feed.
[[noreturn]] void fatal_formatted(const char* format, ...);
