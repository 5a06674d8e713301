// Loads and unloads modules. Whatever fails says why, as a refusal, and leaves nothing behind.
#pragma once

#include <span>

#include "base/integers.h"

// Each parameter is "name=value".
bool load_module(std::span<const u8> file, std::span<const char* const> parameters);
bool unload_module(const char* name);

bool enable_debug_lines(const char* module_name);

// An export of the core or of a loaded module, or null.
const void* find_export(const char* name);
