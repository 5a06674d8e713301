/* The headers are part of the first segment, which spares the file 2 MiB of padding. */

ENTRY(entry)
entry = 0x1000100;

PHDRS {
    text PT_LOAD FILEHDR PHDRS;
    data PT_LOAD;
}

SECTIONS {
    .text 0xffffffff81000100 : AT(entry) { *(.text) } :text
    .init.text : { *(.init.text) } :text
    .data : { *(.data) } :data
    .bss : { *(.bss) } :data
}
