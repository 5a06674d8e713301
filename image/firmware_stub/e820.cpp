#include "firmware_stub/e820.h"

#include <optional>

#include "cc_guest/acceptance/unaccepted_memory.h"
#include "runtime/firmware_tables.h"
#include "runtime/soft_reserve.h"

namespace {

constexpr u32 nominal_alt_mem_k = 32 * MiB / KiB;

std::optional<e820_type> e820_type_of(const efi_memory_descriptor& range) {
    switch (range.type) {
    case memory_type::reserved:
    case memory_type::runtime_services_code:
    case memory_type::runtime_services_data:
    case memory_type::memory_mapped_io:
    case memory_type::memory_mapped_io_port_space:
    case memory_type::pal_code:
        return e820_type::reserved;
    case memory_type::loader_code:
    case memory_type::loader_data:
    case memory_type::boot_services_code:
    case memory_type::boot_services_data:
    case memory_type::conventional:
        if (soft_reserve_honoured() && (range.attribute & memory_attribute::specific_purpose))
            return e820_type::soft_reserved;
        return e820_type::ram;
    case memory_type::unusable:
        return e820_type::unusable;
    case memory_type::acpi_reclaim:
        return e820_type::acpi;
    case memory_type::acpi_nvs:
        return e820_type::nvs;
    case memory_type::persistent:
        return e820_type::pmem;
    case memory_type::unaccepted:
        return e820_type::ram;
    }
    return std::nullopt;
}

// The table of boot_params and the extension, filled as one list.
class e820_list {
public:
    e820_list(boot_params& params, e820_extension extension)
        : params_(params), extension_(extension) {}

    // `most_to_come` counts this entry too. False when they might not all fit.
    bool add(const boot_e820_entry& entry, u64 most_to_come) {
        if (merge(entry))
            return true;
        if (count_ == e820_table_capacity &&
            (!extension_.node || extension_.size < e820_extension::size_for(most_to_come)))
            return false;
        at(count_++) = entry;
        return true;
    }

    void finish() {
        params_.e820_entries = static_cast<u8>(std::min(count_, e820_table_capacity));
        if (count_ <= e820_table_capacity)
            return;
        const u64 bytes = (count_ - e820_table_capacity) * sizeof(boot_e820_entry);
        *extension_.node = {.type = setup_type_e820_extension, .len = low_half(bytes)};
        append_setup_data(params_, *extension_.node);
    }

private:
    boot_e820_entry& at(size_t index) {
        if (index < e820_table_capacity)
            return params_.e820_table[index];
        return extension_.node->data<boot_e820_entry>()[index - e820_table_capacity];
    }

    bool merge(const boot_e820_entry& entry) {
        if (count_ == 0)
            return false;
        boot_e820_entry& last = at(count_ - 1);
        if (last.type != entry.type || last.addr + last.size != entry.addr)
            return false;
        last.size += entry.size;
        return true;
    }

    boot_params& params_;
    e820_extension extension_;
    size_t count_ = 0;
};

}  // namespace

efi_status convert_memory_map_to_e820(boot_params& params, e820_extension extension) {
    params.alt_mem_k = nominal_alt_mem_k;

    const efi_memory_map map = efi_memory_map_of(params);
    e820_list list(params, extension);
    u64 remaining = map.size();
    for (const efi_memory_descriptor& range : map) {
        const memory_region region = range.region();
        if (range.type == memory_type::unaccepted)
            mark_unaccepted_range(region.start, region.end());
        const std::optional type = e820_type_of(range);
        if (type && !list.add({region.start, region.size, *type}, remaining))
            return efi_status::buffer_too_small;
        --remaining;
    }
    list.finish();
    return efi_status::success;
}
