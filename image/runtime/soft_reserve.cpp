/*
 * Answers from a flag that starts false, so soft reservations are honoured until it is set.
 */
#include "runtime/soft_reserve.h"

bool stub_opt_nosoftreserve;

bool soft_reserve_honoured() {
    return !stub_opt_nosoftreserve;
}
