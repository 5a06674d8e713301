// The real-mode entry, reached by the jump at the start of the header, with DS at the file's start.
// Until the signature has been seen, nothing outside this file may be assumed to be in memory.

#include "formats/boot_protocol_offsets.h"
#include "machine/x86.inc"
#include "setup/stack.h"

.equ CAN_USE_HEAP,    1 << 7
.equ STACK_ALIGNMENT, 4

.equ BIOS_VIDEO,    0x10
.equ TELETYPE,      0x0e
.equ GREY_ON_PAGE0, 0x0007

    .section .text.start, "ax"
    .code16
public real_mode_setup
    movw    %ds, %ax
    movw    %ax, %es
    cld

    // A stack in our own segment is one that the loader chose for us.
    movw    %ss, %cx
    movw    %sp, %dx
    cmpw    %ax, %cx
    je      .Lalign_stack

    movw    $setup_bss_end, %dx
    testb   $CAN_USE_HEAP, BOOT_PARAMS_LOADFLAGS
    jz      1f
    movw    BOOT_PARAMS_HEAP_END_PTR, %dx
1:  addw    $SETUP_STACK_SIZE, %dx
    jnc     .Lalign_stack
    xorw    %dx, %dx

.Lalign_stack:
    // 0 stands for the end of the segment.
    andw    $-STACK_ALIGNMENT, %dx
    jnz     1f
    movw    $-STACK_ALIGNMENT, %dx
1:  movw    %ax, %ss
    movzwl  %dx, %esp
    sti

    // CS becomes DS, so that code and data have the same offsets.
    pushw   %ds
    pushw   $.Lcheck_signature
    lretw

.Lcheck_signature:
    cmpl    $setup_signature_value, setup_signature
    jne     .Lreport_short_load

    movw    $setup_bss_start, %di
    movw    $setup_bss_dwords, %cx
    xorl    %eax, %eax
    rep stosl

    calll   setup_main

.Lreport_short_load:
    movw    $.Lshort_load_message, %si
1:  lodsb
    testb   %al, %al
    jz      halt_after_short_load
    movb    $TELETYPE, %ah
    movw    $GREY_ON_PAGE0, %bx
    movw    $1, %cx
    pushw   %si
    int     $BIOS_VIDEO
    popw    %si
    jmp     1b

halt_after_short_load:
    hlt
    jmp     halt_after_short_load

.Lshort_load_message:
    .asciz  "\007No setup signature found...\r\n"
