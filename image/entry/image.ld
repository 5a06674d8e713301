/* The protected-mode part. It is linked at 0 and runs anywhere, without being relocated. */

ENTRY(protected_mode_entry)
EXTERN(firmware_image_entry compat_image_entry_32 handover_entry_32)

SECTIONS {
    . = 0;
    .head : { _head = .; KEEP(*(.head.text)) }

    /* Unpacking in place overwrites everything up to the payload's end, so the code comes after. */
    .payload : { KEEP(*(.payload)) }

    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }
    .rodata : {
        KEEP(*(.rodata.kernel_info))
        *(.rodata .rodata.*)
    }

    /* Firmware may map what lies before this read-only, and what follows not executable. */
    .data : ALIGN(4096) {
        data_start = .;
        *(.data .data.*)
        . = ALIGN(512);
        file_end = .;
    }

    .bss (NOLOAD) : ALIGN(4096) {
        bss_start = .;
        *(.bss.stack)
        *(.bss.early)
        *(.bss .bss.*)
        . = ALIGN(4096);
        *(.mixed_mode_tables)
        bss_end = .;
    }

    /* Live while the area above is being cleared. */
    .pgtable (NOLOAD) : { KEEP(*(.pgtable)) }
    image_end = .;

    .relocations : { *(.rela.*) *(.got .got.*) *(.plt .plt.*) }
    ASSERT(SIZEOF(.relocations) == 0, "the image holds an absolute address, and nothing relocates it")

    .constructors : { KEEP(*(.init_array* .preinit_array* .ctors*)) }
    ASSERT(SIZEOF(.constructors) == 0, "the image needs a constructor, and nothing would run it")

    /DISCARD/ : { *(.dynamic .dynsym .dynstr .hash .gnu.hash .interp .eh_frame .note* .comment) }
}
