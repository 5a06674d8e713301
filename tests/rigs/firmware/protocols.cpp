/*
 * Stands in for several optional firmware services: random numbers, memory attributes, memory
 * space descriptors and memory acceptance. Handlers answer from public members that a test sets
 * and, where a test needs it, note the requests for later comparison. The last function is
 * different: it changes the global `pc` and replaces the call to the trampoline.
 */
#include "rigs/firmware/protocols.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "machine/long_mode.h"

namespace sim {

namespace {

// The standards have every one of these calls refuse an empty range.
efi_status record(std::vector<attribute_change>& changes, const attribute_change& change) {
    // Noted before it is judged, so a test also sees the calls that were refused.
    changes.push_back(change);
    return change.size == 0 ? efi_status::invalid_parameter : efi_status::success;
}

}  // namespace

random_source::random_source(firmware& owner) {
    const u64 self =
        owner.add_protocol(owner.new_handle(), make_guid("3152bca5-eade-433d-862e-c01cdc291f44"));
    owner.bind(self, member_at(0x08), "GetRNG", [this, self](arguments& in) {
        EXPECT_EQ(in.word(), self);
        const auto* algorithm = in.pointer<efi_guid>();
        asked_for_raw.push_back(algorithm);
        // A null algorithm asks for the default and passes. With `has_raw` off, a caller that
        // names one is refused and has to ask again with null.
        if (algorithm &&
            !(has_raw && *algorithm == make_guid("e43176d7-b6e8-4827-b784-7ffdc4b68561")))
            return efi_status::unsupported;
        // The request has to fit in `output`, which is 32 bytes unless a test changes it.
        const u64 size = in.word();
        std::copy_n(output.begin(), size, in.pointer<u8>());
        return efi_status::success;
    });
}

// Lets a failed comparison show readable values, such as "Set 1000+2000 4000" in hexadecimal. The
// stream is set back to decimal for whatever is printed next.
std::ostream& operator<<(std::ostream& out, const attribute_change& change) {
    return out << std::hex << change.call << " " << change.start << "+" << change.size << " "
               << change.attributes << std::dec;
}

memory_attributes::memory_attributes(firmware& owner) {
    const u64 self =
        owner.add_protocol(owner.new_handle(), make_guid("f4560cf6-40ec-4b4a-a192-bf1d57d0b189"));
    owner.bind(self, member_at(0), "GetMemoryAttributes", [this, self](arguments& in) {
        EXPECT_EQ(in.word(), self);
        // `attributes` stays 0 here, as this call passes none.
        const efi_status status = record(changes, {"Get", in.wide(), in.wide()});
        *in.pointer<u64>() = current;
        return status;
    });
    for (const auto& [offset, verb] : {std::pair{0x08, "Set"}, std::pair{0x10, "Clear"}}) {
        // The handler keeps its own copy, since it runs long after the loop has ended.
        const std::string call = verb;
        owner.bind(self, member_at(offset), call + "MemoryAttributes",
                   [this, self, call](arguments& in) {
                       EXPECT_EQ(in.word(), self);
                       return record(changes, {call, in.wide(), in.wide(), in.wide()});
                   });
    }
}

dxe_services::dxe_services(firmware& owner)
    : header(*pointer_to<efi_table_header>(owner.memory.reserve(0xa8))) {
    const u64 table = address_of(&header);
    header.signature = 0x565245535f455844;
    owner.install_table(make_guid("05ad34ba-6f02-4214-952e-4da0398e2bb9"), table);
    owner.bind(table, service_at(0x38), "GetMemorySpaceDescriptor", [this](arguments& in) {
        const u64 address = in.wide();
        for (const efi_gcd_descriptor& space : spaces) {
            // The subtraction is unsigned, so one comparison checks both ends. For a base of
            // 0x2000 and a length of 0x1000, address 0x1fff wraps to a huge number and fails,
            // while 0x2fff gives 0xfff and matches.
            if (address - space.base_address < space.length) {
                *in.pointer<efi_gcd_descriptor>() = space;
                return efi_status::success;
            }
        }
        return efi_status::not_found;
    });
    owner.bind(table, service_at(0x40), "SetMemorySpaceAttributes", [this](arguments& in) {
        return record(changes, {"Set", in.wide(), in.wide(), in.wide()});
    });
}

void add_memory_acceptance(firmware& owner) {
    const u64 self =
        owner.add_protocol(owner.new_handle(), make_guid("c5a010fe-38a7-4531-8a4a-0500d2fd1649"));
    owner.bind(self, member_at(0), "AllowUnacceptedMemory", [self](arguments& in) {
        EXPECT_EQ(in.word(), self);
        return efi_status::success;
    });
}

void add_five_level_paging() {
    pc.cpuid[0].eax = 7;
    pc.cpuid[7].ecx = bit(16);
    pc.cr3 = ram_start;
    pc.on_call = [](u64 trampoline, u64 top_table) {
        EXPECT_LT(trampoline, 4 * GiB) << "it runs in 32-bit mode";
        EXPECT_LT(top_table, 4 * GiB) << "it is loaded in 32-bit mode";
        pc.cr4 ^= cr4::la57;
        pc.cr3 = top_table;
    };
}

}  // namespace sim
