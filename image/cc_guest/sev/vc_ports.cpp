#include "cc_guest/sev/vc_ports.h"

#include <algorithm>
#include <optional>

#include "base/memory.h"

namespace {

// The forms that move a byte; those that move more are one higher.
enum port_opcode : u8 {
    opcode_ins = 0x6c,
    opcode_outs = 0x6e,
    opcode_in_immediate = 0xe4,
    opcode_out_immediate = 0xe6,
    opcode_in_dx = 0xec,
    opcode_out_dx = 0xee,
};
constexpr u8 opcode_wide = 1;

struct port_request {
    u64 exit_info;
    u64 size;  // Of one element, in bytes.

    bool is(u64 flag) const { return exit_info & flag; }
};

std::optional<u64> port_and_direction(const insn& decoded, const pt_regs& regs) {
    const u64 immediate_port = ioio::port(decoded.immediate.bytes[0]);
    const u64 dx_port = ioio::port(static_cast<u16>(regs.dx));

    switch (decoded.opcode.bytes[0] & ~opcode_wide) {
    case opcode_ins:
        return dx_port | ioio::input | ioio::string | ioio::segment_es;
    case opcode_outs:
        return dx_port | ioio::string | ioio::segment_ds;
    case opcode_in_immediate:
        return immediate_port | ioio::input;
    case opcode_out_immediate:
        return immediate_port;
    case opcode_in_dx:
        return dx_port | ioio::input;
    case opcode_out_dx:
        return dx_port;
    default:
        return std::nullopt;
    }
}

u64 element_size(const insn& decoded) {
    if (!(decoded.opcode.bytes[0] & opcode_wide))
        return sizeof(u8);
    return decoded.opnd_bytes == sizeof(u16) ? sizeof(u16) : sizeof(u32);
}

es_result move_register(ghcb& page, es_em_ctxt& ctxt, port_request request) {
    // The hypervisor gets to see, and to set, no more than the instruction moves.
    const u64 mask = bit(8 * request.size) - 1;
    page.set(&ghcb::rax, request.is(ioio::input) ? 0 : ctxt.regs->ax & mask);
    const es_result result = sev_es_ghcb_hv_call(page, ctxt, svm_exit::ioio, request.exit_info);
    if (result != ES_OK || !request.is(ioio::input))
        return result;

    if (!page.is_valid(&ghcb::rax))
        return ES_VMM_ERROR;
    ctxt.regs->ax = page.rax & mask;
    return ES_OK;
}

es_result move_string(ghcb& page, es_em_ctxt& ctxt, port_request request) {
    constexpr u64 direction_flag = bit(10);

    pt_regs& regs = *ctxt.regs;
    const u64 size = request.size;
    const u64 step = regs.flags & direction_flag ? -size : size;
    const u64 count =
        request.is(ioio::repeated) ? std::min(regs.cx, sizeof page.shared_buffer / size) : 1;

    if (!request.is(ioio::input))
        for (u64 i = 0; i < count; ++i, regs.si += step)
            move_memory(&page.shared_buffer[i * size], pointer_to(regs.si), size);

    page.set(&ghcb::sw_scratch, address_of(page.shared_buffer));
    const es_result result =
        sev_es_ghcb_hv_call(page, ctxt, svm_exit::ioio, request.exit_info, count);
    if (result != ES_OK)
        return result;

    if (request.is(ioio::input))
        for (u64 i = 0; i < count; ++i, regs.di += step)
            move_memory(pointer_to(regs.di), &page.shared_buffer[i * size], size);

    if (!request.is(ioio::repeated))
        return ES_OK;
    regs.cx -= count;
    return regs.cx == 0 ? ES_OK : ES_RETRY;
}

}  // namespace

es_result emulate_port_access(ghcb& page, es_em_ctxt& ctxt) {
    const std::optional<u64> access = port_and_direction(ctxt.insn, *ctxt.regs);
    if (!access)
        return ES_DECODE_FAILED;

    const u64 size = element_size(ctxt.insn);
    const port_request request{*access | ioio::data_size(size) |
                                   ioio::address_size(ctxt.insn.addr_bytes) |
                                   (insn_has_rep_prefix(ctxt.insn) ? ioio::repeated : 0),
                               size};
    page.invalidate();
    return request.is(ioio::string) ? move_string(page, ctxt, request)
                                    : move_register(page, ctxt, request);
}
