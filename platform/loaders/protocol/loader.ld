/* In conventional memory, out of the way of every address that the image may be given. */

ENTRY(start)

SECTIONS {
    . = 0x20000;
    .text : { KEEP(*(.multiboot)) *(.text .text.*) *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss : { *(.bss .bss.*) }
    /DISCARD/ : { *(.eh_frame .note* .comment) }
}
