/*
 * Hands out the simulated RAM in two ways. Records and pool blocks are cut from the front of a
 * room that only shrinks, while pages are carved out of the conventional ranges in `map`. Freed
 * blocks are poisoned and not returned to either supply, so a stale pointer is caught. Successful
 * allocations and frees also move `map_key`, which makes a memory map fetched earlier out of date.
 */
#include "rigs/firmware/memory.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

namespace sim {

namespace {

constexpr u64 guard_size = 64;

efi_memory_descriptor part_of(efi_memory_descriptor whole, u64 start, u64 end) {
    whole.physical_start = start;
    whole.number_of_pages = (end - start) / page_size;
    return whole;
}

bool is_ram(memory_region range) {
    return range.end() <= ram_end ||
           (range.start >= high_ram.start && range.end() <= high_ram.end());
}

u64 copy_to(u64 address, const void* bytes, u64 size) {
    std::copy_n(static_cast<const u8*>(bytes), size, pointer_to<u8>(address));
    return address;
}

}  // namespace

// `room_` refers to one of this object's own members. Without high RAM that is `low_room_`, so
// reserve() and reserve_low_copy() draw on the same room and cannot overlap.
firmware_memory::firmware_memory(bool reaches_high_ram)
    : room_(reaches_high_ram ? high_room_ : low_room_) {
    if (reaches_high_ram)
        add_range(memory_type::boot_services_data, high_pool);
}

// The sanitizer's marks belong to the addresses and not to this object. A later one starts from
// the same pool addresses and could trip over marks left behind.
firmware_memory::~firmware_memory() {
    for (const auto& [start, size] : forbidden_)
        ASAN_UNPOISON_MEMORY_REGION(pointer_to(start), size);
}

void firmware_memory::forbid(memory_region range) {
    if (!is_ram(range))
        return;
    ASAN_POISON_MEMORY_REGION(pointer_to(range.start), range.size);
    forbidden_.push_back(range);
}

u64 firmware_memory::take_from(memory_region& room, u64 size) {
    const u64 address = room.start;
    // Rounding keeps the next block aligned and ends the guard on the sanitizer's eight-byte
    // granule. A block of 13 bytes takes 80, of which 67 are guard; even one of 0 bytes gets an
    // address of its own.
    const u64 with_guard = align_up(size + guard_size, sizeof(u64));
    forbid({address + size, with_guard - size});
    room = {address + with_guard, room.size - with_guard};
    return address;
}

u64 firmware_memory::reserve(u64 size) {
    return take_from(room_, size);
}

u64 firmware_memory::reserve_copy(const void* bytes, u64 size) {
    return copy_to(reserve(size), bytes, size);
}

u64 firmware_memory::reserve_low_copy(const void* bytes, u64 size) {
    return copy_to(take_from(low_room_, size), bytes, size);
}

u64 firmware_memory::allocate_pool(memory_type type, u64 size) {
    if (size > room_.size / 2)
        return 0;
    const u64 address = reserve(size);
    std::memset(pointer_to(address), rubbish, size);
    pool[address] = {size, type};
    ++map_key;
    return address;
}

// Extracting the entry makes a second free of the same address fail. The hook has to run before
// the block is forbidden, because it reads the contents.
void firmware_memory::free_pool(u64 address) {
    const auto freed = pool.extract(address);
    ASSERT_TRUE(freed) << "FreePool of what is not a live block";
    if (on_free_pool)
        on_free_pool({pointer_to<u8>(address), freed.mapped().size});
    forbid({address, align_up(freed.mapped().size, sizeof(u64))});
    ++map_key;
}

// One entry of type `from` must hold the whole range; neighbours are not joined. Taking 4 pages
// that lie 10 pages into an entry of 100 leaves entries of 10, 4 and 86 pages.
bool firmware_memory::retype(memory_region range, memory_type from, memory_type to) {
    const auto holder = std::ranges::find_if(map, [&](const efi_memory_descriptor& listed) {
        return listed.type == from && listed.region().start <= range.start &&
               range.end() <= listed.region().end();
    });
    if (holder == map.end())
        return false;

    // The pieces are copies, made before the erase below invalidates `holder`.
    std::vector pieces{part_of(*holder, holder->region().start, range.start),
                       part_of(*holder, range.start, range.end()),
                       part_of(*holder, range.end(), holder->region().end())};
    pieces[1].type = to;
    std::erase_if(pieces, [](const auto& piece) { return piece.number_of_pages == 0; });
    map.insert(map.erase(holder), pieces.begin(), pieces.end());
    ++map_key;
    return true;
}

// `highest` is the last usable address, hence the - 1 and + 1, which also let all ones pass
// without overflow. With 0xffffffff and a range that ends at 8 GiB, `end` is 4 GiB. 0 means that
// nothing fits.
u64 firmware_memory::highest_free(u64 size, u64 highest) const {
    u64 best = 0;
    for (const efi_memory_descriptor& range : map) {
        const u64 end = std::min(range.region().end() - 1, highest) + 1;
        if (range.type == memory_type::conventional && end >= range.region().start + size)
            best = std::max(best, end - size);
    }
    return best;
}

efi_status firmware_memory::allocate_pages(allocate_type how, memory_type type, u64 count,
                                           u64& address) {
    // Keeps the multiplication by the page size below from overflowing.
    if (count > all_ones / page_size / 2)
        return efi_status::out_of_resources;
    const bool exact = how == allocate_type::address;
    EXPECT_TRUE(is_aligned(exact ? address : address + 1, page_size)) << "AllocatePages";

    const u64 size = count * page_size;
    const u64 start = exact ? address : highest_free(size, address);
    if (start == 0 || !retype({start, size}, memory_type::conventional, type))
        return exact ? efi_status::not_found : efi_status::out_of_resources;
    if (is_ram({start, size}))
        std::memset(pointer_to(start), rubbish, size);
    // The assignment in the index gives the caller the address; a failed call leaves it as it was.
    pages[address = start] = {size, type};
    return efi_status::success;
}

void firmware_memory::free_pages(u64 address, u64 count) {
    const auto freed = pages.extract(address);
    ASSERT_TRUE(freed) << "FreePages of what is not a live block";
    const auto [size, type] = freed.mapped();
    EXPECT_EQ(count * page_size, size) << "FreePages of another size than was allocated";
    // The pages do not become conventional again, so highest_free() cannot offer them a second
    // time.
    retype({address, size}, type, memory_type::boot_services_data);
    forbid({address, size});
}

void firmware_memory::add_range(memory_type type, memory_region range, u64 attribute) {
    map.push_back({type, 0, range.start, 0, range.size / page_size, attribute});
    ++map_key;
}

}  // namespace sim
