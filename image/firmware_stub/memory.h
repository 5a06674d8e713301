// Memory from the firmware: pool, pages, and the map of it all.
#pragma once

#include <utility>

#include "firmware_stub/services.h"
#include "formats/stub_tables.h"

// Pool memory, returned at the end of the scope unless it is released to another owner.
template <typename T>
class pool_block {
public:
    pool_block() = default;
    pool_block(const pool_block&) = delete;
    ~pool_block() { reset(); }

    efi_status allocate(memory_type type, u64 size = sizeof(T)) {
        const efi_status status = efi::allocate_pool(type, size, receiver());
        if (failed(status))
            block_ = nullptr;
        return status;
    }

    // The out-parameter for a service that allocates the block itself.
    out<void*> receiver() {
        reset();
        return &block_;
    }

    void reset() {
        if (block_)
            efi::free_pool(release());
    }

    T* release() { return static_cast<T*>(std::exchange(block_, nullptr)); }

    T* get() const { return static_cast<T*>(block_); }
    T& operator*() const { return *get(); }
    T* operator->() const { return get(); }

private:
    void* block_ = nullptr;
};

constexpr u64 pages_for(u64 size) {
    return size / page_size + (size % page_size != 0);
}

// Whole pages of loader data, whose last byte is at or below `highest`.
efi_status alloc_pages_below(u64 size, u64* address, u64 highest);
void stub_free_pages(u64 size, u64 address);

// Such pages, returned at the end of the scope unless they are released to another owner.
class page_block {
public:
    page_block() = default;
    page_block(const page_block&) = delete;
    ~page_block() { stub_free_pages(region_.size, region_.start); }

    efi_status allocate(u64 size, u64 highest);
    void release() { region_ = {}; }
    void swap(page_block& other) { std::swap(region_, other.region_); }

    u64 address() const { return region_.start; }

private:
    memory_region region_{};
};

// By how many descriptors the map may grow between the question of its size and its last reading.
inline constexpr u64 spare_descriptors = 32;

enum class map_use { private_copy, install };

// Reads the map into a new record. After a failure, nothing stays allocated or installed.
efi_status fetch_memory_map(pool_block<boot_memory_map>& map, map_use use);

// Reads it into the same record again, and allocates nothing.
efi_status refresh_memory_map(boot_memory_map& map);
