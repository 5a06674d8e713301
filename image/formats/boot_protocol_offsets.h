// The offsets that assembly needs. boot_protocol.h checks those in boot_params against the record.
#pragma once

// From the 32-bit entry to its 64-bit twin; the same holds for the handover entries.
#define ENTRY64_DISTANCE 0x200

#define BOOT_PARAMS_SCRATCH 0x1e4
#define BOOT_PARAMS_HDR 0x1f1
#define BOOT_PARAMS_LOADFLAGS 0x211
#define BOOT_PARAMS_HEAP_END_PTR 0x224
#define BOOT_PARAMS_KERNEL_ALIGNMENT 0x230
#define BOOT_PARAMS_INIT_SIZE 0x260
