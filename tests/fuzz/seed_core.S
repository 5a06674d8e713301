# The least core that the packer accepts, for the fuzzer to start from.
    .text
start:
    .quad   datum
    movq    $datum, %rax
    call    init
    .section .init.text, "ax"
init:
    ret
    .data
datum:
    .quad   start
    .bss
    .skip   16
