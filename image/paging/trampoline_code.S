// Toggles CR4.LA57. That takes paging off, which only 32-bit code below 4 GiB can survive, so this
// is data: trampoline.cpp copies it to low memory. RDI is the new top-level table.

#include "machine/x86.inc"
#include "paging/trampoline_layout.h"

.equ BLOB_SIZE, 0xa0

    .section .rodata.trampoline, "a"
    .balign 8
    .code64
public paging_switch_trampoline
    // The upper halves of registers do not survive 32-bit mode.
    pushq   %r15
    pushq   %r14
    pushq   %r13
    pushq   %r12
    pushq   %rbp
    pushq   %rbx
    movq    %rsp, %rbx
    shrq    $32, %rbx

    pushq   $CODE32_SELECTOR
    leaq    .Lcompatibility_mode(%rip), %rax
    pushq   %rax
    lretq

.Lback_in_long_mode:
    shlq    $32, %rbx
    orq     %rbx, %rsp
    popq    %rbx
    popq    %rbp
    popq    %r12
    popq    %r13
    popq    %r14
    popq    %r15
    ret

    // The stack may lie above 4 GiB, so this half does without one.
    .code32
.Lcompatibility_mode:
    movl    %cr0, %eax
    btrl    $CR0_PG_BIT, %eax
    movl    %eax, %cr0

    movl    %edi, %cr3

    request_long_mode

    movl    %cr4, %eax
    btcl    $CR4_LA57_BIT, %eax
    movl    %eax, %cr4

    movl    %cr0, %eax
    btsl    $CR0_PG_BIT, %eax
    movl    %eax, %cr0

.Lfar_jump:
    ljmp    $CODE64_SELECTOR, $(.Lback_in_long_mode - paging_switch_trampoline)

    .org    paging_switch_trampoline + TRAMPOLINE_CODE_SIZE
    .word   .Lfar_jump + 1 - paging_switch_trampoline  // The jump's target follows its opcode.
    .org    paging_switch_trampoline + BLOB_SIZE
