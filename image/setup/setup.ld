/* The setup area. An address here is both a file offset and an offset in the setup segment. */

ENTRY(real_mode_setup)
EXTERN(release_banner)

setup_signature_value = 0x5a5aaa55;

SECTIONS {
    /* What comes before is the file_header. */
    .text 0x26c : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }

    .data MAX(ALIGN(4096), 0x2000) : {
        compat_records = .;
        . += 0x20;
        *(.rodata .rodata.* .data .data.*)

        /* Last, so that it is missing when the loader read too few sectors. */
        . = ALIGN(4);
        setup_signature = .;
        LONG(setup_signature_value)
        setup_data_end = .;
    }
    ASSERT(setup_data_end <= 32K, "the setup area is larger than loaders allow")

    .bss (NOLOAD) : ALIGN(16) {
        setup_bss_start = .;
        *(.bss .bss.*)
        . = ALIGN(16);
        setup_bss_end = .;
    }

    setup_bss_dwords = SIZEOF(.bss) / 4;

    .constructors : { KEEP(*(.init_array* .ctors*)) }
    ASSERT(SIZEOF(.constructors) == 0, "the setup program needs a constructor, and nothing would run it")

    /DISCARD/ : { *(.eh_frame .note* .comment) }
}
