/*
 * Warns when the destination overlaps the source from above, then moves the bytes whether or not
 * it has warned.
 */
#include "runtime/reporting_copy.h"

#include "base/memory.h"
#include "runtime/errors.h"

void copy_reporting_overlap(void* destination, const void* source, size_t size) {
    if (overlaps_from_above(destination, source, size))
        report_warning("Avoiding potentially unsafe overlapping memcpy()!");
    move_memory(destination, source, size);
}
