// An interrupt handler that passes a request on to the real BIOS, and then spoils what carries no
// answer. It runs from offset 0 of a segment of its own.

.equ FOREIGN_SEGMENT, 0x5000
.equ ESP_HIGH_HALF,   0xbad00000
.equ CALLERS_CS,      6  // Above BP, the flags and IP.

#define OWN(label) %cs:label - impolite_handler

    .section .rodata
    .code16
    .globl impolite_handler, impolite_handler_end
impolite_handler:
    // The BIOS also calls itself, and counts on better manners.
    pushfw
    pushw   %bp
    movw    %sp, %bp
    movw    CALLERS_CS(%bp), %bp
    cmpw    OWN(.Lvictim_segment), %bp
    popw    %bp
    je      .Lserve_victim
    popfw
    ljmpw   *OWN(.Lreal_handler)

.Lserve_victim:
    popfw
    movw    %sp, OWN(.Lcallers_stack)
    movw    %ss, OWN(.Lcallers_stack + 2)
    lssw    OWN(.Lown_stack), %sp
    pushfw
    lcallw  *OWN(.Lreal_handler)

    .irp segment, ds, es, fs, gs
    pushw   $FOREIGN_SEGMENT
    popw    %\segment
    .endr
    std
    movl    $ESP_HIGH_HALF, %esp
    lssw    OWN(.Lcallers_stack), %sp
    // The flags are part of the answer, so the caller's are dropped.
    lretw   $2

.Lcallers_stack:  .long 0
impolite_handler_end:

// The handler_settings, which each copy has of its own.
.Lreal_handler:   .long 0
.Lown_stack:      .long 0
.Lvictim_segment: .word 0
