/* What zstd's decoder needs of <stdlib.h>. A context in our own workspace never allocates. */
#pragma once

#include <stddef.h>

#define malloc(size) ((void)(size), NULL)
#define calloc(count, size) ((void)(count), (void)(size), NULL)
#define free(block) ((void)(block))
