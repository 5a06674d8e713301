// The simulated firmware's memory. Fresh blocks hold rubbish, nothing is handed out twice, and the
// sanitizer stops any access to a freed block or beyond the end of a pool block.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "formats/uefi_protocols.h"
#include "formats/uefi_status.h"
#include "rigs/simulated_machine.h"

namespace sim {

class firmware_memory {
public:
    static constexpr u8 rubbish = 0xa5;
    static constexpr u64 descriptor_size = 48;
    // Free memory lies below; the low pool from here to the end of the low RAM.
    static constexpr u64 pool_start = 768 * MiB;
    static constexpr memory_region low_pool{pool_start, ram_end - pool_start};
    static constexpr memory_region high_pool{high_ram.start, high_ram.size / 2};
    // Not in the map unless a test adds it.
    static constexpr memory_region spare_high_ram{high_pool.end(), high_ram.size / 2};

    struct block {
        u64 size;
        memory_type type;
    };

    // Records and pool blocks lie above 4 GiB if the firmware can reach that far.
    explicit firmware_memory(bool reaches_high_ram);
    firmware_memory(const firmware_memory&) = delete;
    ~firmware_memory();

    // For the firmware's own records: zeroed, and not to be freed.
    u64 reserve(u64 size);
    u64 reserve_copy(const void* bytes, u64 size);
    // For a record that is named by a 32-bit field under any firmware.
    u64 reserve_low_copy(const void* bytes, u64 size);

    // 0 when there is no room.
    u64 allocate_pool(memory_type type, u64 size);
    void free_pool(u64 address);

    efi_status allocate_pages(allocate_type how, memory_type type, u64 count, u64& address);
    void free_pages(u64 address, u64 count);

    void add_range(memory_type type, memory_region range, u64 attribute = 0);

    // A test may describe more than the simulated RAM, as long as nothing touches it.
    std::vector<efi_memory_descriptor> map{
        {memory_type::conventional, 0, 1 * MiB, 0, (pool_start - 1 * MiB) / page_size},
        {memory_type::boot_services_data, 0, pool_start, 0, low_pool.size / page_size}};
    u64 map_key = 1;

    // The live blocks, by address.
    std::map<u64, block> pool;
    std::map<u64, block> pages;

    std::function<void(std::span<const u8> contents)> on_free_pool;

private:
    u64 take_from(memory_region& room, u64 size);
    bool retype(memory_region range, memory_type from, memory_type to);
    u64 highest_free(u64 size, u64 highest) const;
    void forbid(memory_region range);

    memory_region low_room_ = low_pool;
    memory_region high_room_ = high_pool;
    memory_region& room_;
    std::vector<memory_region> forbidden_;
};

}  // namespace sim
