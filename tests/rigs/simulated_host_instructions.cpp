// The twins of machine/sev.cpp and machine/tdcall.S.

#include "machine/sev.h"
#include "machine/tdcall.h"
#include "rigs/simulated_machine.h"

namespace {

// The handler works on this function's own copy of the registers, and what it leaves there is the
// result.
register_file execute(host_instruction instruction, register_file registers) {
    sim::pc.on_host_instruction(instruction, registers);
    return registers;
}

}  // namespace

namespace machine {

void vmgexit() {
    execute(host_instruction::vmgexit, {});
}

svsm_registers vmgexit_with(svsm_registers in) {
    const register_file out =
        execute(host_instruction::vmgexit,
                {.rax = in.rax, .rcx = in.rcx, .rdx = in.rdx, .r8 = in.r8, .r9 = in.r9});
    return {out.rax, out.rcx, out.rdx, out.r8, out.r9};
}

bool pvalidate(u64 address, bool validate) {
    const register_file out =
        execute(host_instruction::pvalidate, {.rax = address, .rdx = validate});
    // The carry flag reports that the page already was in the requested state, so that too counts
    // as failure.
    return out.rax == 0 && !(out.flags & carry_flag);
}

bool rmpadjust_revoke(u64 address, u8 vmpl) {
    // The level fills only the low byte of RDX. The permission mask above it stays zero, which
    // takes every permission away.
    return execute(host_instruction::rmpadjust, {.rax = address, .rdx = vmpl}).rax == 0;
}

// Without a handler the tables are ignored and the word is read where it lies.
u64 read_through_tables(u64 top_table, const u64& word) {
    return sim::pc.on_read_through_tables ? sim::pc.on_read_through_tables(top_table, word) : word;
}

void halt_without_stack() {
    sim::stop(sim::outcome::halted);
}

}  // namespace machine

u64 tdx_module_call(u64 leaf, const tdx_module_args& args) {
    const register_file in{.rax = leaf,
                           .rcx = args.rcx,
                           .rdx = args.rdx,
                           .r8 = args.r8,
                           .r9 = args.r9,
                           .r10 = args.r10,
                           .r11 = args.r11};
    // Only the status comes back; other registers the handler changes are dropped.
    return execute(host_instruction::tdcall, in).rax;
}

u64 tdcall_saved_regs(u64 leaf, tdx_module_args& args) {
    // This copies the arguments by position, so the names must follow the order in which the
    // structure declares its fields, as must the list that writes them back.
    const auto [rcx, rdx, r8, r9, r10, r11, r12, r13, r14, r15, rbx, rdi, rsi] = args;
    const register_file out =
        execute(host_instruction::tdcall,
                {leaf, rbx, rcx, rdx, rsi, rdi, 0, 0, r8, r9, r10, r11, r12, r13, r14, r15});
    // The registers are written back whatever the status in RAX says.
    args = {out.rcx, out.rdx, out.r8,  out.r9,  out.r10, out.r11, out.r12,
            out.r13, out.r14, out.r15, out.rbx, out.rdi, out.rsi};
    return out.rax;
}
