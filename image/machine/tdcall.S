// The routines of tdcall.h. RDI is the leaf, RSI the tdx_module_args.

#include "machine/x86.inc"

.set next_field, 0
.irp register, rcx, rdx, r8, r9, r10, r11, r12, r13, r14, r15, rbx, rdi, rsi
.equ ARGS_\register, next_field
.set next_field, next_field + 8
.endr

.macro load_fields registers:vararg
    .irp register, \registers
    movq    ARGS_\register(%rsi), %\register
    .endr
.endm

.macro store_fields registers:vararg
    .irp register, \registers
    movq    %\register, ARGS_\register(%rsi)
    .endr
.endm

    .text
    .code64
public tdx_module_call
    movq    %rdi, %rax
    load_fields rcx, rdx, r8, r9, r10, r11
    tdcall
    ret

public tdx_module_call_ret
    call    tdx_module_call
    store_fields rcx, rdx, r8, r9, r10, r11
    ret

public tdcall_saved_regs
    .irp register, rbx, r12, r13, r14, r15, rsi
    pushq   %\register
    .endr

    movq    %rdi, %rax
    load_fields rcx, rdx, r8, r9, r10, r11, r12, r13, r14, r15, rbx, rdi, rsi
    tdcall
    xchgq   %rsi, (%rsp)
    popq    ARGS_rsi(%rsi)
    store_fields rcx, rdx, r8, r9, r10, r11, r12, r13, r14, r15, rbx, rdi

    // Nothing that the hypervisor chose stays in a register, where speculation could use it.
    .irp register, ecx, edx, r8d, r9d, r10d, r11d, edi
    xorl    %\register, %\register
    .endr
    .irp register, r15, r14, r13, r12, rbx
    popq    %\register
    .endr
    ret
