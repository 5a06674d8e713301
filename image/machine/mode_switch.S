// switch_to_protected_mode(entry in EAX, params in EDX); see real_mode.h.

#include "machine/x86.inc"

// The boot protocol puts its 32-bit code where our own tables have 64-bit code.
.equ BOOT_CODE_SELECTOR, 0x10
.equ PARAGRAPH_SHIFT, 4

    .text
    .code16
public switch_to_protected_mode
    movl    %edx, %esi

    // The far jump needs a linear address. The short one discards the prefetched old target.
    movw    %cs, %bx
    movzwl  %bx, %ebx
    shll    $PARAGRAPH_SHIFT, %ebx
    addl    %ebx, .Llanding_address
    jmp     1f
1:
    movw    $DATA_SELECTOR, %cx
    movw    $TSS_SELECTOR, %di

    movl    %cr0, %edx
    orb     $CR0_PE, %dl
    movl    %edx, %cr0
    ljmpl   $BOOT_CODE_SELECTOR, $protected_mode_landing
.set .Llanding_address, . - 6  // Four bytes of offset, then the selector.

    .code32
protected_mode_landing:
    .irp segment, ds, es, fs, gs, ss
    movl    %ecx, %\segment
    .endr
    addl    %ebx, %esp

    // Nothing switches tasks, but hardware virtualisation wants TR and LDTR valid.
    ltr     %di
    .irp register, ecx, edx, ebx, ebp, edi
    xorl    %\register, %\register
    .endr
    lldt    %cx

    jmp     *%eax
