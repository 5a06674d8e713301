#include "build_identity.h"

// Shown by boot loaders, which find it through the header's kernel_version.
extern "C" const char release_banner[] = NEVRA_RELEASE " (" NEVRA_BUILDER ") " NEVRA_BUILD;
