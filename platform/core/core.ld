/* The stand-in core, laid out as the image expects of any core. */

window_start = 0xffffffff80000000;

ENTRY(physical_entry)
physical_entry = ABSOLUTE(core_entry) - window_start;

PHDRS {
    text PT_LOAD FLAGS(5);
    data PT_LOAD FLAGS(6);
}

SECTIONS {
    . = window_start + 16M;
    .text : AT(16M) {
        core_start = .;
        *(.text .text.*)
    } :text
    .rodata : ALIGN(4096) { *(.rodata .rodata.*) } :text
    .exports : ALIGN(8) {
        core_exports_start = .;
        *(module_exports)
        core_exports_end = .;
    } :text
    .init.text : ALIGN(4096) { *(.init.text) } :text

    .data : AT(ADDR(.data) - window_start) ALIGN(2M) { *(.data .data.*) } :data
    .ballast : ALIGN(8) {
        ballast_start = .;
        *(.ballast)
        ballast_end = .;
    } :data
    .bss : ALIGN(4096) {
        core_bss_start = .;
        *(.bss .bss.*)
        core_end = .;
    } :data

    .init_array : { *(.init_array .init_array.*) } :data
    ASSERT(SIZEOF(.init_array) == 0, "nothing runs the core's constructors")

    /DISCARD/ : { *(.eh_frame .note* .comment) }
}
