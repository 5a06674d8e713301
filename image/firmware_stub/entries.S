// The four entries of the firmware road. Each ends in efi_stub_entry(handle, system table,
// boot_params or null).

#include "formats/boot_protocol_offsets.h"
#include "machine/x86.inc"

.equ EFI_UNSUPPORTED_32, 0x80000003

    .text
    .balign 16

// On the stack: return address, handle, system table, boot_params.
    .code32
public handover_entry_32
    // Unlike the firmware, a handover loader knows nothing of our zero-initialised data.
    call    1f
1:  popl    %ecx
    leal    bss_start - 1b(%ecx), %edi
    leal    bss_end - 1b(%ecx), %ecx
    subl    %edi, %ecx
    shrl    $2, %ecx
    xorl    %eax, %eax
    cld
    rep stosl

    addl    $4, %esp
    movl    8(%esp), %ebp
    jmp     mixed_mode_enter_long_mode

// On the stack: return address, handle, system table.
public compat_image_entry_32
    pushl   %ebx
    movl    $CPUID_EXTENDED_FEATURES, %eax
    cpuid
    popl    %ebx
    btl     $CPUID_LONG_MODE_BIT, %edx
    jc      1f
    movl    $EFI_UNSUPPORTED_32, %eax
    ret
1:
    addl    $4, %esp
    xorl    %ebp, %ebp
    jmp     mixed_mode_enter_long_mode

// RCX: handle.  RDX: system table.
    .code64
public firmware_image_entry
    movq    %rcx, %rdi
    movq    %rdx, %rsi
    xorl    %edx, %edx
    jmp     call_stub

// RDI: handle.  RSI: system table.  RDX: boot_params.
    .org    handover_entry_32 + ENTRY64_DISTANCE
public handover_entry_64
    movq    %rdi, %r8
    leaq    bss_start(%rip), %rdi
    leaq    bss_end(%rip), %rcx
    subq    %rdi, %rcx
    xorl    %eax, %eax
    cld
    rep stosb
    movq    %r8, %rdi

public call_stub
    andq    $-16, %rsp
    call    efi_stub_entry
