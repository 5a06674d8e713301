// startup_cpu_check: whether this processor can run the core. 32-bit code; returns 0 in EAX if so,
// else 1. Clobbers EBX, ECX and EDX, and keeps the flags.

#include "machine/x86.inc"

// "GenuineIntel"
.equ INTEL_EBX, 0x756e6547
.equ INTEL_EDX, 0x49656e69
.equ INTEL_ECX, 0x6c65746e

// Of leaf 1's EAX, each with its extension.
.equ FAMILY_FIELDS, 0x0ff00f00
.equ FAMILY_SHIFT,  8
.equ MODEL_FIELDS,  0x000f00f0
.equ MODEL_SHIFT,   4

// The first processor that can have no-execute switched off.
.equ XD_FAMILY, 6
.equ XD_MODEL,  0xd

.equ MSR_MISC_ENABLE,     0x1a0
.equ XD_DISABLE_HIGH_BIT, 34 - 32

// FPU, MSR, PAE, CX8, CMOV, FXSR, SSE and SSE2.
.equ REQUIRED_FEATURES, 1 << 0 | 1 << 5 | 1 << 6 | 1 << 8 | 1 << 15 | 1 << 24 | 1 << 25 | 1 << 26

    .section .text.entry, "ax"
    .code32
public startup_cpu_check
    pushfl
    pushl   $0
    popfl

    xorl    %eax, %eax
    cpuid
    cmpl    $1, %eax
    jb      .Lunsuitable

    cmpl    $INTEL_EBX, %ebx
    jne     .Lcheck_features
    cmpl    $INTEL_EDX, %edx
    jne     .Lcheck_features
    cmpl    $INTEL_ECX, %ecx
    jne     .Lcheck_features
    call    allow_no_execute

.Lcheck_features:
    movl    $1, %eax
    cpuid
    notl    %edx
    testl   $REQUIRED_FEATURES, %edx
    jnz     .Lunsuitable

    movl    $CPUID_EXTENDED_MAX, %eax
    cpuid
    cmpl    $CPUID_EXTENDED_FEATURES, %eax
    jb      .Lunsuitable
    movl    $CPUID_EXTENDED_FEATURES, %eax
    cpuid
    btl     $CPUID_LONG_MODE_BIT, %edx
    jnc     .Lunsuitable

    xorl    %eax, %eax
    popfl
    ret

.Lunsuitable:
    movl    $1, %eax
    popfl
    ret

// The firmware of an Intel machine may have hidden the no-execute feature.
allow_no_execute:
    movl    $1, %eax
    cpuid
    movl    %eax, %ecx
    andl    $FAMILY_FIELDS, %eax
    cmpl    $XD_FAMILY << FAMILY_SHIFT, %eax
    jb      2f
    ja      1f
    andl    $MODEL_FIELDS, %ecx
    cmpl    $XD_MODEL << MODEL_SHIFT, %ecx
    jb      2f
1:
    movl    $MSR_MISC_ENABLE, %ecx
    rdmsr
    btrl    $XD_DISABLE_HIGH_BIT, %edx
    jnc     2f
    wrmsr
2:  ret
