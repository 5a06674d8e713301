// Brings the packer's output, the file PACKED_CORE, into the link: a core_layout, then the payload.

#include "machine/x86.inc"

.equ CORE_LAYOUT_SIZE, 48

    .section .rodata.build_constants, "a"
    .balign 8
public build_constants
    .incbin PACKED_CORE, 0, CORE_LAYOUT_SIZE

    .section .payload, "a"
public packed_payload
    .incbin PACKED_CORE, CORE_LAYOUT_SIZE
