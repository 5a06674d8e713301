#include "cc_guest/tdx/accept.h"

#include <array>

#include "base/bits.h"
#include "machine/tdcall.h"

namespace {

constexpr u64 tdg_mem_page_accept = 6;
constexpr std::array size_of_level{page_size, large_page_size, GiB};

// Returns the size of the page that was accepted at `start`, or 0.
u64 accept_one_page(u64 start, u64 room) {
    // The hypervisor may have backed a large page with smaller ones.
    for (u64 level = size_of_level.size(); level-- > 0;) {
        const u64 size = size_of_level[level];
        if (is_aligned(start, size) && size <= room &&
            tdx_module_call(tdg_mem_page_accept, {.rcx = start | level}) == 0)
            return size;
    }
    return 0;
}

}  // namespace

bool tdx_accept_memory(u64 start, u64 end) {
    while (start < end) {
        const u64 accepted = accept_one_page(start, end - start);
        if (accepted == 0)
            return false;
        start += accepted;
    }
    return true;
}
