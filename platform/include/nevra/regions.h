// Claims on ranges of I/O ports.
#pragma once

#include "nevra/types.h"

struct resource {
    u64 start;
    u64 size;
    const char* name;
    resource* sibling;
    resource* child;
};

extern "C" {
extern resource ioport_resource;

// Null if the range is taken, wholly or in part, or lies outside the parent.
resource* __request_region(resource* parent, u64 start, u64 size, const char* name);
void __release_region(resource* parent, u64 start, u64 size);
}

inline void release_region(u64 start, u64 size) {
    __release_region(&ioport_resource, start, size);
}
