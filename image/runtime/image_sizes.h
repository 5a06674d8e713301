// Sizes that the entry code and C++ must agree on.
#pragma once

#define BOOT_STACK_SIZE 0x4000

#define PGTABLE_AREA_PAGES 32
// The first pages of that area, in which the 32-bit entry maps the low 4 GiB.
#define ENTRY_PGTABLE_PAGES 6
