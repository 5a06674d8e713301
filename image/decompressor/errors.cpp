/*
 * Writes messages to the console between blank lines, and after an error also stops the processor
 * for good.
 */
#include "decompressor/errors.h"

#include "decompressor/console.h"
#include "machine/processor.h"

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
