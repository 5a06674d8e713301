// IN, OUT, INS and OUTS for the #VC handler.
#pragma once

#include "cc_guest/sev/ghcb_call.h"

// ES_RETRY when a repeated instruction has more to move than the page holds, and must run again.
es_result emulate_port_access(ghcb& page, es_em_ctxt& ctxt);
