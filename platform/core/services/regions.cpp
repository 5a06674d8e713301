#include "nevra/regions.h"

#include "base/address.h"
#include "core/panic.h"
#include "core/services/chain.h"
#include "nevra/memory.h"

constinit resource ioport_resource{.start = 0, .size = 64 * KiB, .name = "ports"};

namespace {

memory_region range_of(const resource& claim) {
    return {claim.start, claim.size};
}

bool is_available(resource* parent, memory_region range) {
    const u64 offset = range.start - parent->start;
    const auto is_in_the_way = [&](const resource& claim) {
        return range_of(claim).overlaps(range);
    };
    return offset < parent->size && range.size <= parent->size - offset &&
           !chain_find<&resource::sibling>(parent->child, is_in_the_way);
}

}  // namespace

resource* __request_region(resource* parent, u64 start, u64 size, const char* name) {
    if (!is_available(parent, {start, size}))
        return nullptr;
    auto* claim = static_cast<resource*>(kzalloc(sizeof(resource)));
    if (!claim)
        return nullptr;
    *claim = {.start = start, .size = size, .name = name};
    chain_append<&resource::sibling>(parent->child, claim);
    return claim;
}

void __release_region(resource* parent, u64 start, u64 size) {
    resource* claim = chain_find<&resource::sibling>(parent->child, [&](const resource& other) {
        return range_of(other) == memory_region{start, size};
    });
    if (!claim)
        panic("a range is released that is not claimed");
    chain_remove<&resource::sibling>(parent->child, claim);
    kfree(claim);
}
