/*
 * Supplies the C library's memcpy through the overlap-reporting copy and returns the destination,
 * as the standard asks.
 */
#include "base/c_library.h"
#include "runtime/reporting_copy.h"

void* memcpy(void* destination, const void* source, size_t size) noexcept {
    copy_reporting_overlap(destination, source, size);
    return destination;
}
