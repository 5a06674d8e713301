// The boot-protocol entries. They bring the image into long mode, move it to the top of the loader's
// buffer so that the core can be unpacked below it, and go on in the copy.
//
//     output                                                    output + init_size
//     |<------------------- room for the core -------------------->|
//                            | head | payload | code | data | bss | page tables |
//                            copy base

#include "formats/boot_protocol_offsets.h"
#include "machine/x86.inc"
#include "runtime/image_sizes.h"

// A symbol's distance from the image's first byte.
#define OFFSET(symbol) ((symbol) - protected_mode_entry)

.equ LOWEST_OUTPUT, 0x1000000

.equ TABLE_BITS,      PAGE_PRESENT | PAGE_WRITABLE | PAGE_USER
.equ LEAF_BITS,       PAGE_PRESENT | PAGE_WRITABLE | PAGE_LARGE | PAGE_GLOBAL
.equ DIRECTORY_COUNT, ENTRY_PGTABLE_PAGES - 2

.equ TSS_DESCRIPTOR, 0x0080890000000000

// Rounds the image's address in \base up to the loader's alignment, giving the output address,
// and sets \copy to the copy base. \params points to boot_params; \scratch32 is the low half of
// \scratch.
.macro locate_buffer base, copy, params, scratch, scratch32
    movl    BOOT_PARAMS_KERNEL_ALIGNMENT(\params), \scratch32
    decl    \scratch32
    add     \scratch, \base
    not     \scratch
    and     \scratch, \base
    cmp     $LOWEST_OUTPUT, \base
    jae     .Lhigh_enough\@
    mov     $LOWEST_OUTPUT, \base
.Lhigh_enough\@:
    movl    BOOT_PARAMS_INIT_SIZE(\params), \scratch32
    subl    $OFFSET(image_end), \scratch32
    lea     (\base, \scratch), \copy
.endm

    .section .head.text, "ax"

// ESI: boot_params.  Kept from here on: EBP, the load address; EBX, the copy's pgtable_area.
    .code32
public protected_mode_entry
    cld
    cli

    // Only a call tells where we are, and the only stack so far is a field of boot_params.
    leal    BOOT_PARAMS_SCRATCH + 4(%esi), %esp
    call    1f
1:  popl    %ebp
    subl    $OFFSET(1b), %ebp

    leal    OFFSET(entry_gdt)(%ebp), %eax
    movl    %eax, 2(%eax)
    lgdt    (%eax)
    movl    $DATA_SELECTOR, %eax
    .irp segment, ds, es, fs, gs, ss
    movl    %eax, %\segment
    .endr
    leal    OFFSET(boot_stack_top)(%ebp), %esp
    pushl   $CODE32_SELECTOR
    leal    OFFSET(1f)(%ebp), %eax
    pushl   %eax
    lretl
1:
    // In an SEV-ES guest, CPUID itself needs a handler.
    call    install_idt32
    call    startup_cpu_check
    testl   %eax, %eax
    jnz     unsuitable_processor

    movl    %ebp, %ebx
    locate_buffer %ebx, %ebx, %esi, %eax, %eax
    addl    $OFFSET(pgtable_area), %ebx

    movl    %cr4, %eax
    orl     $CR4_PAE, %eax
    movl    %eax, %cr4

    // EDX: the high half of every entry, which is where an encryption bit lies.
    call    read_cbit_position
    xorl    %edx, %edx
    testl   %eax, %eax
    jz      1f
    subl    $32, %eax
    btsl    %eax, %edx
    movl    $1 << SEV_STATUS_ENABLED_BIT, OFFSET(sev_status_bits)(%ebp)
1:
    // One top-level table, one table of directories, and the directories for 4 GiB.
    movl    %ebx, %edi
    xorl    %eax, %eax
    movl    $ENTRY_PGTABLE_PAGES * PAGE_SIZE / 4, %ecx
    rep stosl
    leal    PAGE_SIZE + TABLE_BITS(%ebx), %eax
    fill_entries (%ebx), 1, PAGE_SIZE
    fill_entries PAGE_SIZE(%ebx), DIRECTORY_COUNT, PAGE_SIZE
    movl    $LEAF_BITS, %eax
    fill_entries 2*PAGE_SIZE(%ebx), DIRECTORY_COUNT*512, LARGE_PAGE_SIZE
    movl    %ebx, %cr3

    request_long_mode

    // Long mode refuses to start with a 16-bit task state, which a loader may have left.
    xorl    %eax, %eax
    lldt    %ax
    movl    $TSS_SELECTOR, %eax
    ltr     %ax

    call    check_cbit32

    pushl   $CODE64_SELECTOR
    leal    OFFSET(long_mode_entry)(%ebp), %eax
    pushl   %eax
    movl    $CR0_PG | CR0_AM | CR0_WP | CR0_NE | CR0_ET | CR0_MP | CR0_PE, %eax
    movl    %eax, %cr0
    lretl

// RSI: boot_params.  Kept from here on: R15, boot_params; RBP, output; RBX, the copy base.
    .org    ENTRY64_DISTANCE
    .code64
public long_mode_entry
    cld
    cli
    xorl    %eax, %eax
    .irp segment, ds, es, ss, fs, gs
    movl    %eax, %\segment
    .endr

    leaq    protected_mode_entry(%rip), %rbp
    locate_buffer %rbp, %rbx, %rsi, %rax, %eax
    // The stack's final place, which the move does not write.
    leaq    OFFSET(boot_stack_top)(%rbx), %rsp

    leaq    entry_gdt_pointer(%rip), %rax
    addq    %rax, 2(%rax)
    lgdt    (%rax)
    pushq   $CODE64_SELECTOR
    leaq    1f(%rip), %rax
    pushq   %rax
    lretq
1:
    movq    %rsi, %r15
    call    install_early_idt
    movq    %r15, %rdi
    call    detect_mem_encryption

    // Among what goes are global pages, so that loading CR3 forgets every translation.
    movq    %cr4, %rax
    andl    $CR4_PAE | CR4_MCE | CR4_LA57, %eax
    movq    %rax, %cr4

    movq    %r15, %rdi
    leaq    OFFSET(switched_top_table)(%rbx), %rsi
    call    adjust_paging_levels

    pushq   $0
    popfq

    // Backwards, because the copy lies above the original and may overlap it.
    leaq    bss_start - 8(%rip), %rsi
    leaq    OFFSET(bss_start - 8)(%rbx), %rdi
    movl    $OFFSET(bss_start), %ecx
    shrl    $3, %ecx
    std
    rep movsq
    cld

    // The loaded table is the original's, which the move or the core overwrites.
    leaq    OFFSET(entry_gdt_pointer)(%rbx), %rax
    leaq    OFFSET(entry_gdt)(%rbx), %rdx
    movq    %rdx, 2(%rax)
    lgdt    (%rax)

    leaq    OFFSET(moved_copy_entry)(%rbx), %rax
    jmp     *%rax

    .section .text.entry, "ax"
public moved_copy_entry
    // This takes the stack with it, which holds nothing yet.
    leaq    bss_start(%rip), %rdi
    leaq    bss_end(%rip), %rcx
    subq    %rdi, %rcx
    shrq    $3, %rcx
    xorl    %eax, %eax
    rep stosq

    call    install_decompressor_idt
    movq    %r15, %rdi
    call    setup_boot_page_tables

    movq    %r15, %rdi
    movq    %rbp, %rsi
    call    decompressor_main

    movq    %r15, %rsi
    jmp     *%rax

    .code32
unsuitable_processor:
    hlt
    jmp     unsuitable_processor

    .data
    .balign 16
entry_gdt_pointer:
    .word   entry_gdt_end - entry_gdt - 1
    .quad   entry_gdt - entry_gdt_pointer  // Made absolute at run time.

    .balign 16
entry_gdt:
    // The null slot is never read as a descriptor, so it holds the 32-bit pointer to the table.
    .word   entry_gdt_end - entry_gdt - 1
    .long   0
    .word   0
    .quad   CODE32_DESCRIPTOR
    .quad   CODE64_DESCRIPTOR
    .quad   DATA_DESCRIPTOR
    .quad   TSS_DESCRIPTOR, 0
entry_gdt_end:

    .section .bss.stack, "aw", @nobits
    .balign 16
    .skip   BOOT_STACK_SIZE
public boot_stack_top

    .section .pgtable, "aw", @nobits
    .balign PAGE_SIZE
public pgtable_area
    .skip   PGTABLE_AREA_PAGES * PAGE_SIZE
switched_top_table:
    .skip   PAGE_SIZE
