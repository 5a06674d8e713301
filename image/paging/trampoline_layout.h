// What trampoline_code.S and the code that copies it must agree on.
#pragma once

// The room for the code. The offset of the field to be patched follows it.
#define TRAMPOLINE_CODE_SIZE 0x66
