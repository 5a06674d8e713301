// The entries that the file's headers name. There is no firmware road yet, so they halt.

#include "machine/x86.inc"

    .text
public firmware_image_entry
public compat_image_entry_32
public handover_entry_32
    hlt
    jmp     firmware_image_entry
