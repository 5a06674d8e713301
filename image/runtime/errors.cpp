/*
 * Sets each message off with blank lines on the console; a fatal one is followed by a halt that
 * never returns.
 */
#include "runtime/errors.h"

#include "machine/processor.h"
#include "runtime/console.h"

void report_warning(const char* message) {
    console_write("\n\n");
    console_write(message);
    console_write("\n\n");
}

void halt_with_error(const char* message) {
    report_warning(message);
    console_write(" -- System halted");
    machine::halt_forever();
}
