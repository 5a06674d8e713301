// Entered at the physical address, with RSI = boot_params.

.equ STACK_SIZE, 0x10000

    .section .init.text, "ax"
    .globl core_entry
core_entry:
    leaq    stack_top(%rip), %rsp
    movq    %rsi, %r12
    leaq    core_start(%rip), %r13

    // The absolute address is a relocated field: it tells which virtual base we were given.
    movq    %r13, %rdi
    movabsq $core_start, %rsi
    movq    %cr4, %rdx
    call    map_core
    movq    %rax, %cr3
    movabsq $1f, %rax
    jmp     *%rax
1:
    movq    $stack_top, %rsp
    movq    $core_bss_start, %rdi
    movq    $core_end, %rcx
    subq    %rdi, %rcx
    xorl    %eax, %eax
    rep stosb

    movq    %r12, %rdi
    movq    %r13, %rsi
    call    core_main

    // Not zero-initialised data: the image may lie there, with the tables that we arrive on.
    .data
    .balign 16
    .skip   STACK_SIZE
stack_top:
