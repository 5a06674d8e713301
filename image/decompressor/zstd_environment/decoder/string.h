/* What zstd's decoder needs of <string.h>. The built-in forms let small copies stay inline. */
#pragma once

#include <stddef.h>

#define memcpy __builtin_memcpy
#define memmove __builtin_memmove
#define memset __builtin_memset
#define memcmp __builtin_memcmp
