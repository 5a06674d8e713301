// The real-mode entry, reached by the jump at the start of the header.

    .section .text.start, "ax"
    .code16
    .globl real_mode_setup
real_mode_setup:
    hlt
    jmp     real_mode_setup
