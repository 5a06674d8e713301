// A request through the GHCB page, on behalf of an instruction that raised #VC.
#pragma once

#include <array>

#include "cc_guest/decoder/insn.h"
#include "formats/ghcb.h"
#include "runtime/pt_regs.h"

enum es_result { ES_OK, ES_UNSUPPORTED, ES_VMM_ERROR, ES_DECODE_FAILED, ES_EXCEPTION, ES_RETRY };

// An exception that the hypervisor wants the instruction to raise.
struct es_fault_info {
    u64 vector;
    u64 error_code;
    u64 cr2;
};

struct es_em_ctxt {
    pt_regs* regs;
    std::array<u8, max_insn_length> insn_bytes;  // The copy that `insn` points into.
    struct insn insn;
    es_fault_info fi;
};

// Sends the page as it is, with these three fields added. The caller has invalidated it, and then
// set the registers that the request needs.
void send_ghcb_request(ghcb& page, u64 exit_code, u64 info_1, u64 info_2);

// The same for a request that has a response, which it judges.
es_result sev_es_ghcb_hv_call(ghcb& page, es_em_ctxt& ctxt, u64 exit_code, u64 info_1 = 0,
                              u64 info_2 = 0);

es_result verify_exception_info(const ghcb& page, es_em_ctxt& ctxt);
