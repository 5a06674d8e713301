// bios_call(interrupt in AL, in in EDX, out in ECX); see bios_call.h.

#include "machine/x86.inc"

.equ FRAME_SIZE, 44
.equ PUSHED_ECX, 24  // Within what PUSHAD leaves on the stack.

// Copies a frame from SI to DI.
.macro copy_frame
    movw    $FRAME_SIZE, %cx
    rep movsb
.endm

    .text
    .code16
public bios_call
    // INT takes its number only as an immediate. The jump discards the prefetched old one.
    cmpb    %al, .Linterrupt_number
    je      .Lsave_caller
    movb    %al, .Linterrupt_number
    jmp     .Lsave_caller

.Lsave_caller:
    pushfl
    pushw   %fs
    pushw   %gs
    pushal

    subw    $FRAME_SIZE, %sp
    movw    %dx, %si
    movw    %sp, %di
    copy_frame
    popal
    popw    %gs
    popw    %fs
    popw    %es
    popw    %ds
    popfl

    int     $0
.set .Linterrupt_number, . - 1

    pushfl
    pushw   %ds
    pushw   %es
    pushw   %fs
    pushw   %gs
    pushal

    // What compiled code relies on, and a BIOS need not preserve.
    cld
    movzwl  %sp, %esp
    movw    %cs, %ax
    movw    %ax, %ds
    movw    %ax, %es

    movw    FRAME_SIZE + PUSHED_ECX(%esp), %di
    testw   %di, %di
    jz      .Lrestore_caller
    movw    %sp, %si
    copy_frame

.Lrestore_caller:
    addw    $FRAME_SIZE, %sp
    popal
    popw    %gs
    popw    %fs
    popfl
    retl
