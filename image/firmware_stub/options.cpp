#include "firmware_stub/options.h"

bool stub_opt_nosoftreserve;

bool soft_reserve_honoured() {
    return !stub_opt_nosoftreserve;
}
