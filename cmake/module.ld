/* A module: one section of each kind, beside the tables that the loader looks up by name. */

SECTIONS {
    .text 0 : { *(.text .text.*) }
    .rodata 0 : { *(.rodata .rodata.*) }
    .data.read_mostly 0 : { *(.data.read_mostly) }
    .data 0 : { *(.data .data.*) }
    .bss 0 : { *(.bss .bss.*) }
    .init_array 0 : { *(.init_array .init_array.*) }
    /DISCARD/ : { *(.comment) }
}

ASSERT(SIZEOF(.init_array) == 0, "nothing runs the constructors of a module")
