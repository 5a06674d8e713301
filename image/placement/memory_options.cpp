#include "placement/memory_options.h"

#include <string_view>

#include "base/c_library.h"
#include "base/numbers.h"
#include "base/text.h"
#include "placement/avoided_ranges.h"
#include "runtime/cmdline.h"
#include "runtime/errors.h"
#include "runtime/scratch_heap.h"

u64 memory_limit;
bool memmap_overflow;
u64 reserved_1g_pages;

namespace {

// Whether the page size that a "hugepages" count would refer to is 1 GiB.
bool hugepage_1g_armed;

void lower_memory_limit(u64 limit) {
    if (limit != 0 && limit < memory_limit)
        memory_limit = limit;
}

struct memmap_item {
    enum { ends_list, usable, reserved, limit } meaning;
    memory_region range;
};

// "exactmap" needs naming, because its "e" reads as a size: no digits, and a suffix.
memmap_item parse_memmap_item(const char* text) {
    const char* mark = nullptr;
    const u64 size = memparse(text, &mark);
    if (mark == text || skip_prefix(text, "exactmap"))
        return {memmap_item::ends_list};
    if (*mark == '@')
        return {memmap_item::usable};

    if (*mark != '#' && *mark != '$' && *mark != '!')
        return {memmap_item::limit, {0, size}};
    // The core reserves a range at 0 as it does any other: placement keeps out of it, not below it.
    return {memmap_item::reserved, {memparse(mark + 1, nullptr), size}};
}

// Null after the last item.
const char* next_item(const char* list) {
    while (*list != '\0')
        if (*list++ == ',')
            return list;
    return nullptr;
}

// A limit needs no room among the ranges. A range that finds none leaves no address known to be
// safe.
void take_memmap_without_room(const char* list) {
    for (; list; list = next_item(list)) {
        const memmap_item item = parse_memmap_item(list);
        if (item.meaning == memmap_item::ends_list)
            return;
        if (item.meaning == memmap_item::reserved)
            memmap_overflow = true;
        if (item.meaning == memmap_item::limit)
            lower_memory_limit(item.range.size);
    }
}

void take_memmap(const char* list) {
    if (!room_for_memmap_range()) {
        take_memmap_without_room(list);
        return;
    }

    for (; list && room_for_memmap_range(); list = next_item(list)) {
        const memmap_item item = parse_memmap_item(list);
        if (item.meaning == memmap_item::ends_list)
            return;
        if (item.meaning == memmap_item::reserved)
            avoid_memmap_range(item.range);
        if (item.meaning == memmap_item::limit)
            lower_memory_limit(item.range.size);
    }
    if (list)
        memmap_overflow = true;
}

void take_hugepage_size(const char* value) {
    const bool is_1g = memparse(value, nullptr) == 1 * GiB;
    if (is_1g && hugepage_1g_armed)
        report_warning("Repeatedly set hugeTLB page size of 1G!\n");
    hugepage_1g_armed = is_1g;
}

// Returns whether the scan goes on.
bool take_option(std::string_view name, const char* value) {
    if (!value)
        return true;

    if (name == "memmap") {
        take_memmap(value);
    } else if (name == "hugepagesz") {
        take_hugepage_size(value);
    } else if (name == "hugepages" && hugepage_1g_armed) {
        reserved_1g_pages = simple_strtoull(value, nullptr, 0);
    } else if (name == "mem" && std::string_view(value) != "nopentium") {
        const u64 limit = memparse(value, nullptr);
        lower_memory_limit(limit);
        return limit != 0;
    }
    return true;
}

}  // namespace

void scan_memory_options() {
    if (cmdline_address() == 0)
        return;

    // The scan cuts the line up, and the core needs it whole.
    const size_t length = cmdline_length();
    auto* tmp_cmdline = static_cast<char*>(scratch_alloc(static_cast<int>(length + 1)));
    if (!tmp_cmdline)
        halt_with_error("Failed to allocate space for tmp_cmdline");
    memcpy(tmp_cmdline, pointer_to(cmdline_address()), length);
    tmp_cmdline[length] = '\0';

    for_each_option(tmp_cmdline, take_option);
    scratch_release(tmp_cmdline);
}
