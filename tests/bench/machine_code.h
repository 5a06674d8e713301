#pragma once

#include "support/files.h"

// Real machine code, from the text of this machine's largest programs and libraries.
byte_vector gather_machine_code(size_t size);
