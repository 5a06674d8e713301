// Included ahead of every source of the image. Nothing relocates the image, so every symbol must
// be reached relative to the instruction pointer, never through a table of addresses.
#ifndef __ASSEMBLER__
#pragma GCC visibility push(hidden)
#endif
