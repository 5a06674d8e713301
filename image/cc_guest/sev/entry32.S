// Memory encryption before long mode: finding the encryption bit, proving it, and serving the #VC
// that CPUID raises in an SEV-ES guest. The routines keep EBX, EBP, ESI and EDI.

#include "machine/x86.inc"

.equ CPUID_SEV,          0x8000001f
.equ CPUID_SEV_BIT,      1
.equ CPUID_CBIT_FIELD,   0x3f
.equ CPUID_OPCODE,       0xa20f
.equ CPUID_LENGTH,       2
.equ CPUID_RESULT_COUNT, 4

.equ LOWEST_CBIT_POSITION, 32

.equ VECTOR_VC,      29
.equ VECTOR_COUNT,   32
.equ GATE_SIZE,      8
.equ INTERRUPT_GATE, 0x8e00
.equ EXIT_CPUID,     0x72

// The low half of the GHCB register.
.equ CPUID_REQUEST,        0x004
.equ CPUID_RESPONSE,       0x005
.equ CPUID_REGISTER_SHIFT, 30
.equ TERMINATE_REQUEST,    0x100

// Sets \register to the run-time address of \symbol.
.macro locate symbol, register
    call    .Lhere\@
.Lhere\@:
    popl    \register
    addl    $\symbol - .Lhere\@, \register
.endm

.macro draw_random register
.Lretry\@:
    rdrand  \register
    jnc     .Lretry\@
.endm

    .text
    .code32
public install_idt32
    locate  vc_handler32, %eax
    movl    $VECTOR_VC, %edx
    locate  entry_idt32, %ecx
    call    set_gate32

    locate  entry_idt32_pointer, %eax
    movl    %ecx, 2(%eax)
    lidt    (%eax)
    ret

// EAX: the handler.  EDX: the vector.  ECX: the table, which is kept.
set_gate32:
    leal    (%ecx, %edx, GATE_SIZE), %edx
    movw    %ax, (%edx)
    movw    $CODE32_SELECTOR, 2(%edx)
    movw    $INTERRUPT_GATE, %ax
    movl    %eax, 4(%edx)
    ret

// The results lie in the frame in the order of their numbers in the protocol.
.equ FRAME_RESULTS,   0
.equ FRAME_EXIT_CODE, 6 * 4
.equ FRAME_EIP,       7 * 4

vc_handler32:
    .irp register, edi, esi, edx, ecx, ebx, eax
    pushl   %\register
    .endr

    // The hypervisor can raise #VC at any time, so the instruction must bear the exit code out.
    cmpl    $EXIT_CPUID, FRAME_EXIT_CODE(%esp)
    jne     .Lterminate
    movl    FRAME_EIP(%esp), %esi
    cmpw    $CPUID_OPCODE, (%esi)
    jne     .Lterminate

    // ESI: the leaf.  EDI: the number of the result.
    movl    %eax, %esi
    xorl    %edi, %edi
.Lnext_result:
    movl    %edi, %eax
    movl    %esi, %edx
    call    cpuid_reg_via_msr32
    testl   %eax, %eax
    jnz     .Lterminate
    movl    %edx, FRAME_RESULTS(%esp, %edi, 4)
    incl    %edi
    cmpl    $CPUID_RESULT_COUNT, %edi
    jb      .Lnext_result

    // This exception proves that SEV is on, so a hypervisor that hides it is lying.
    movl    FRAME_RESULTS(%esp), %eax
    cmpl    $CPUID_EXTENDED_MAX, %esi
    jne     1f
    cmpl    $CPUID_SEV, %eax
    jb      .Lterminate
1:  cmpl    $CPUID_SEV, %esi
    jne     2f
    btl     $CPUID_SEV_BIT, %eax
    jnc     .Lterminate
2:
    .irp register, eax, ebx, ecx, edx, esi, edi
    popl    %\register
    .endr
    addl    $4, %esp
    addl    $CPUID_LENGTH, (%esp)
    iretl

.Lterminate:
    movl    $TERMINATE_REQUEST, %eax
    xorl    %edx, %edx
    movl    $MSR_GHCB, %ecx
    wrmsr
    vmgexit
    hlt
    jmp     .Lterminate

// EAX: the number of the result.  EDX: the leaf.  Returns 0 in EAX and the result in EDX, or -1.
cpuid_reg_via_msr32:
    shll    $CPUID_REGISTER_SHIFT, %eax
    orl     $CPUID_REQUEST, %eax
    movl    $MSR_GHCB, %ecx
    wrmsr
    vmgexit
    rdmsr

    andl    $(1 << CPUID_REGISTER_SHIFT) - 1, %eax
    subl    $CPUID_RESPONSE, %eax
    jz      1f
    movl    $-1, %eax
1:  ret

// Returns the position of the encryption bit in EAX, or 0 without SEV. Halts at one that cannot be
// true. These bytes mean the same in long mode.
public read_cbit_position
    pushl   %ebx
    movl    $CPUID_EXTENDED_MAX, %eax
    cpuid
    cmpl    $CPUID_SEV, %eax
    jb      .Lnot_encrypted

    movl    $CPUID_SEV, %eax
    cpuid
    btl     $CPUID_SEV_BIT, %eax
    jnc     .Lnot_encrypted

    movl    $MSR_SEV_STATUS, %ecx
    rdmsr
    btl     $SEV_STATUS_ENABLED_BIT, %eax
    jnc     .Lnot_encrypted

    // The status is the processor's word, but the position is the hypervisor's.
    movl    %ebx, %eax
    andl    $CPUID_CBIT_FIELD, %eax
    cmpl    $LOWEST_CBIT_POSITION, %eax
    jb      .Lwrong_bit
    popl    %ebx
    ret

.Lnot_encrypted:
    xorl    %eax, %eax
    popl    %ebx
    ret

// Without paging every write is encrypted. Halts unless one reads back through the new tables.
public check_cbit32
    locate  sev_status_bits, %eax
    cmpl    $0, (%eax)
    jne     1f
    ret
1:
    pushl   %ebx
    pushl   %esi
    locate  cbit_check_word, %esi
    draw_random %eax
    draw_random %ebx
    movl    %eax, (%esi)
    movl    %ebx, 4(%esi)

    // From here the stack cannot be trusted either, until the words have been seen.
    movl    %cr0, %edx
    movl    $CR0_PG | CR0_PE, %ecx
    movl    %ecx, %cr0
    cmpl    %eax, (%esi)
    jne     .Lwrong_bit
    cmpl    %ebx, 4(%esi)
    jne     .Lwrong_bit
    movl    %edx, %cr0

    popl    %esi
    popl    %ebx
    ret

.Lwrong_bit:
    hlt
    jmp     .Lwrong_bit

    .data
    .balign GATE_SIZE
entry_idt32:
    .skip   VECTOR_COUNT * GATE_SIZE
entry_idt32_pointer:
    .word   VECTOR_COUNT * GATE_SIZE - 1
    .long   0  // Filled at run time.
