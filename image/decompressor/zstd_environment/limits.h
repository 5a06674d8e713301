/* The little of the C library that zstd's decoder includes; the compiler's own <limits.h> would
   pull in the host's. */
#pragma once

#define CHAR_BIT __CHAR_BIT__
#define INT_MAX __INT_MAX__
#define UINT_MAX (2U * __INT_MAX__ + 1U)
