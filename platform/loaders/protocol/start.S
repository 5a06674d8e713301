// The emulator starts the loader by the Multiboot convention, in 32-bit protected mode.

#include "machine/x86.inc"

.equ MULTIBOOT_MAGIC, 0x1badb002
.equ WANT_MEMORY_MAP, 1 << 1

// PSE, PGE, OSFXSR and OSXMMEXCPT, which the image must clear, and MCE, which it must keep.
.equ CR4_LEFT_OVER, 1 << 4 | 1 << 7 | 1 << 9 | 1 << 10 | CR4_MCE

.equ FIRST_PIC_MASK_PORT, 0x21
.equ EFLAGS_AC,           1 << 18

// The fields of a hand_over.
.equ PARAMS_SOURCE,      0
.equ PARAMS_DESTINATION, 8
.equ ENTRY,              16

// As carelessly as a loader may, down to the alignment-check flag. Interrupts are on, but masked so
// that none comes before the image has had its chance.
.macro jump_to_image hand_over, scratch
    mov     %cr4, \scratch
    or      $CR4_LEFT_OVER, \scratch
    mov     \scratch, %cr4
    pushf
    pop     \scratch
    or      $EFLAGS_AC, \scratch
    push    \scratch
    popf
    movb    $0xff, %al
    outb    %al, $FIRST_PIC_MASK_PORT
    std
    sti
    jmp     *ENTRY(\hand_over)
.endm

    .section .multiboot, "a"
    .long   MULTIBOOT_MAGIC, WANT_MEMORY_MAP, -(MULTIBOOT_MAGIC + WANT_MEMORY_MAP)

    .text
    .code32
public start
    movl    $stack_top, %esp
    pushl   %ebx
    call    loader_main

// enter_protected_mode(const hand_over&)
public enter_protected_mode
    movl    4(%esp), %ebx
    movl    PARAMS_SOURCE(%ebx), %esi
    movl    PARAMS_DESTINATION(%ebx), %edi
    movl    $PAGE_SIZE, %ecx
    rep movsb
    movl    PARAMS_DESTINATION(%ebx), %esi
    jump_to_image %ebx, %eax

// enter_long_mode(const hand_over&, top-level table, CR4)
public enter_long_mode
    movl    4(%esp), %ebx
    movl    8(%esp), %eax
    movl    %eax, %cr3
    movl    12(%esp), %eax
    movl    %eax, %cr4
    request_long_mode
    movl    $CR0_PG | CR0_PE, %eax
    movl    %eax, %cr0
    lgdt    gdt_pointer
    ljmp    $CODE64_SELECTOR, $1f

    .code64
1:  movl    %ebx, %ebx
    movq    PARAMS_SOURCE(%rbx), %rsi
    movq    PARAMS_DESTINATION(%rbx), %rdi
    movl    $PAGE_SIZE, %ecx
    rep movsb
    movq    PARAMS_DESTINATION(%rbx), %rsi
    jump_to_image %rbx, %rax

    .data
gdt:
    .quad   0, CODE32_DESCRIPTOR, CODE64_DESCRIPTOR
gdt_pointer:
    .word   gdt_pointer - gdt - 1
    .long   gdt

    .bss
    .skip   PAGE_SIZE
stack_top:
