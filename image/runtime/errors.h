/*
 * Declares two ways to report trouble: the first returns to its caller, the second does not.
 */
#pragma once

void report_warning(const char* message);

[[noreturn]] void halt_with_error(const char* message);
