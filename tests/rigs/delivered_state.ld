/* Gathers the globals of delivered code, so that a test can put them back to their load-time values. */
SECTIONS {
    .delivered_state : {
        QUAD(0)  /* Makes this initialised data, whichever kind of input comes first. */
        delivered_state_start = .;
        *_on_host.a:*(.data .data.*)
        delivered_bss_start = .;
        *_on_host.a:*(.bss .bss.*)
        delivered_state_end = .;
    }
} INSERT BEFORE .data;
