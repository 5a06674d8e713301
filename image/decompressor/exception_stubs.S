// The gates' targets. Each completes a pt_regs frame and calls handler(frame, error code).

#include "machine/x86.inc"

.equ PT_REGS_ERROR_CODE, 15 * 8

.macro exception_stub name, handler, has_error_code=1
public \name
    .if !\has_error_code
    pushq   $0
    .endif
    .irp register, rdi, rsi, rdx, rcx, rax, r8, r9, r10, r11, rbx, rbp, r12, r13, r14, r15
    pushq   %\register
    .endr

    cld
    movq    %rsp, %rdi
    movq    PT_REGS_ERROR_CODE(%rsp), %rsi
    call    \handler

    .irp register, r15, r14, r13, r12, rbp, rbx, r11, r10, r9, r8, rax, rcx, rdx, rsi, rdi
    popq    %\register
    .endr
    addq    $8, %rsp
    iretq
.endm

    .text
    .code64
exception_stub page_fault_entry_stub, handle_boot_page_fault
exception_stub nmi_entry_stub, note_early_nmi, has_error_code=0
exception_stub vc_entry_stub_early, handle_vc_early
exception_stub vc_entry_stub_ghcb, handle_vc_with_ghcb
