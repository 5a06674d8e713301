// The simulated firmware's small optional protocols. Each installs itself, and must outlive its
// use.
#pragma once

#include "rigs/firmware/firmware.h"

namespace sim {

struct random_source {
    explicit random_source(firmware& owner);
    random_source(const random_source&) = delete;

    bytes output = pattern(32, 9);  // Each request gets the start of this.
    bool has_raw = true;
    std::vector<bool> asked_for_raw;
};

struct attribute_change {
    std::string call;
    u64 start;
    u64 size;
    u64 attributes;

    bool operator==(const attribute_change&) const = default;
};

std::ostream& operator<<(std::ostream& out, const attribute_change& change);

// EFI_MEMORY_ATTRIBUTE_PROTOCOL.
struct memory_attributes {
    explicit memory_attributes(firmware& owner);
    memory_attributes(const memory_attributes&) = delete;

    u64 current = 0;
    std::vector<attribute_change> changes;
};

struct dxe_services {
    explicit dxe_services(firmware& owner);
    dxe_services(const dxe_services&) = delete;

    efi_table_header& header;
    std::vector<efi_gcd_descriptor> spaces{{.length = ram_end,
                                            .attributes = memory_attribute::execute_protected,
                                            .type = gcd_memory_type::system_memory}};
    std::vector<attribute_change> changes;
};

// Its one function is called "AllowUnacceptedMemory".
void add_memory_acceptance(firmware& owner);

// The processor has 5-level paging, and the trampoline turns it on or off.
void add_five_level_paging();

}  // namespace sim
