/* Linked as position-independent ELF without relocations, and then converted to a PE file. */

ENTRY(loader_main)

SECTIONS {
    . = 0x1000;
    .text : { *(.text .text.*) *(.rodata .rodata.*) }
    .data : ALIGN(0x1000) { *(.got .got.*) *(.data .data.*) *(.bss .bss.*) }

    /* One empty block, which tells the firmware that the file may be loaded anywhere. */
    .reloc : ALIGN(0x1000) { LONG(0) LONG(12) LONG(0) }

    .relocations : { *(.rel.* .rela.*) }
    ASSERT(SIZEOF(.relocations) == 0, "the loader holds an absolute address")

    /DISCARD/ : { *(.dynamic .dynsym .dynstr .hash .gnu.hash .interp .eh_frame .note* .comment) }
}
