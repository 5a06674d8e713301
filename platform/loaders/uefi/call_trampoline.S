#include "machine/x86.inc"

    .text
    .code64
// RDI: the new top-level table.  RSI: the trampoline.  RDX: the descriptor table that it needs.
public call_trampoline
    pushq   %rbx
    movl    %cs, %ebx
    pushfq
    cli
    subq    $16, %rsp
    sgdt    (%rsp)

    lgdt    (%rdx)
    call    *%rsi

    lgdt    (%rsp)
    addq    $16, %rsp
    pushq   %rbx
    leaq    1f(%rip), %rax
    pushq   %rax
    lretq
1:  popfq
    popq    %rbx
    ret
