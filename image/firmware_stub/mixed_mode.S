// 64-bit code under 32-bit firmware: the switch into long mode, and the way back out of it for the
// length of a firmware call. The image and the stack lie below 4 GiB here.

#include "machine/x86.inc"

.equ DIRECTORY_COUNT, 4
.equ DIRECTORIES,     0
.equ DIRECTORY_TABLE, DIRECTORY_COUNT * PAGE_SIZE
.equ TOP_TABLE,       DIRECTORY_TABLE + PAGE_SIZE
.equ TABLE_BITS,      PAGE_PRESENT | PAGE_WRITABLE

.equ DESCRIPTOR_SIZE, 8
.equ ACCESSED_CODE64_DESCRIPTOR, CODE64_DESCRIPTOR | (1 << 40)

.equ GDT_POINTER_BASE, 2
.equ FAR_POINTER_SELECTOR, 4
.equ ARGUMENT_WORDS, 8

    .text
    .code32

// On the stack: handle, system table.  EBP: boot_params or 0.
// Kept from here on: EBX, the address of .Lhere.
public mixed_mode_enter_long_mode
    call    .Lhere
.Lhere:
    popl    %ebx
    movl    %esp, %edx

    // The firmware's selectors must stay valid, so our code segment goes after a copy of its table.
    leal    firmware_gdt_pointer - .Lhere(%ebx), %esi
    sgdtl   (%esi)
    movzwl  (%esi), %eax
    movl    GDT_POINTER_BASE(%esi), %esi
    incl    %eax
    andl    $-DESCRIPTOR_SIZE, %eax
    subl    %eax, %esp
    subl    $DESCRIPTOR_SIZE, %esp
    andl    $-16, %esp

    movl    %esp, %edi
    movl    %eax, %ecx
    shrl    $2, %ecx
    cld
    rep movsl
    movl    $ACCESSED_CODE64_DESCRIPTOR & 0xffffffff, (%edi)
    movl    $ACCESSED_CODE64_DESCRIPTOR >> 32, 4(%edi)

    leal    mixed_mode_gdt_pointer - .Lhere(%ebx), %esi
    leal    DESCRIPTOR_SIZE - 1(%eax), %ecx
    movw    %cx, (%esi)
    movl    %esp, GDT_POINTER_BASE(%esi)
    lgdtl   (%esi)

    // For the far return below: the two arguments, and the way into the new segment.
    pushl   4(%edx)
    pushl   (%edx)
    pushl   %eax
    leal    .Lin_long_mode - .Lhere(%ebx), %eax
    pushl   %eax

    movb    $0, firmware_is_64bit - .Lhere(%ebx)
    leal    thunk_far_pointer - .Lhere(%ebx), %eax
    addl    %eax, (%eax)
    movw    %cs, FAR_POINTER_SELECTOR(%eax)

    call    disable_paging

    leal    mixed_mode_page_tables - .Lhere(%ebx), %esi
    xorl    %edx, %edx
    movl    $TABLE_BITS | PAGE_LARGE, %eax
    fill_entries DIRECTORIES(%esi), DIRECTORY_COUNT*512, LARGE_PAGE_SIZE
    leal    DIRECTORIES + TABLE_BITS(%esi), %eax
    fill_entries DIRECTORY_TABLE(%esi), DIRECTORY_COUNT, PAGE_SIZE
    leal    DIRECTORY_TABLE + TABLE_BITS(%esi), %eax
    movl    %eax, TOP_TABLE(%esi)
    leal    TOP_TABLE(%esi), %eax
    movl    %eax, %cr3

    call    enable_long_mode
    lretl

    .code64
.Lin_long_mode:
    // The upper halves of registers are undefined after 32-bit code.
    movl    %esp, %esp
    movl    (%rsp), %edi
    movl    4(%rsp), %esi
    movl    %ebp, %edx
    jmp     call_stub

// EDI: the function.  RSI: its argument words.  Returns its result in EAX.
public call_32bit_firmware
    .irp register, rbx, rbp, r12, r13, r14, r15
    pushq   %\register
    .endr
    leaq    firmware_gdt_pointer(%rip), %rbx
    leaq    mixed_mode_gdt_pointer(%rip), %rbp
    lcalll  *thunk_far_pointer(%rip)
    movl    %esp, %esp
    .irp register, r15, r14, r13, r12, rbp, rbx
    popq    %\register
    .endr
    ret

// EDI: the function.  ESI: its argument words.  Returns its result in EAX.
// EBX: the address of firmware_gdt_pointer.  EBP: that of mixed_mode_gdt_pointer.
// Changes ECX, EDX and EDI, and leaves the upper halves of all registers and R8 to R15 undefined.
    .code32
mixed_mode_call_32:
    movl    $ARGUMENT_WORDS, %ecx
1:  pushl   -4(%esi, %ecx, 4)
    loop    1b

    call    disable_paging
    movl    $MSR_EFER, %ecx
    rdmsr
    btrl    $EFER_LME_BIT, %eax
    wrmsr

    // Exit does not come back, and the firmware must not be left with a table on our dead stack.
    lgdtl   (%ebx)
    call    *%edi
    lgdtl   (%ebp)

    movl    %eax, %edi
    call    enable_long_mode
    movl    %edi, %eax
    addl    $4 * ARGUMENT_WORDS, %esp
    lretl

disable_paging:
    movl    %cr0, %eax
    btrl    $CR0_PG_BIT, %eax
    movl    %eax, %cr0
    ret

// Changes EAX, ECX and EDX.
enable_long_mode:
    movl    %cr4, %eax
    orl     $CR4_PAE, %eax
    movl    %eax, %cr4

    request_long_mode

    // The firmware's interrupt table means nothing in long mode.
    cli
    movl    %cr0, %eax
    btsl    $CR0_PG_BIT, %eax
    movl    %eax, %cr0
    ret

    .data
    .balign 4
thunk_far_pointer:
    .long   mixed_mode_call_32 - thunk_far_pointer  // Made absolute at run time.
    .word   0

firmware_gdt_pointer:
    .word   0
    .long   0
mixed_mode_gdt_pointer:
    .word   0
    .long   0

    .section .mixed_mode_tables, "aw", @nobits
    .balign PAGE_SIZE
mixed_mode_page_tables:
    .skip   TOP_TABLE + PAGE_SIZE
