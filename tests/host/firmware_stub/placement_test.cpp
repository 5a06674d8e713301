// Pages, the core's place, and making it executable.

#include "firmware_stub/log.h"
#include "firmware_stub/memory.h"
#include "firmware_stub/memory_protection.h"
#include "firmware_stub/placement.h"
#include "host/firmware_stub/both_forms.h"
#include "placement/entropy.h"
#include "rigs/firmware/protocols.h"
#include "runtime/boot_params.h"
#include "runtime/soft_reserve.h"

namespace {

using namespace memory_attribute;
using sim::attribute_change;
using testing::ElementsAre;

SUITE_FOR_BOTH_FORMS(FirmwareMemory);

TEST_P(FirmwareMemory, PagesEndAtOrBelowTheLimitAndWithinTheFirmwaresReach) {
    sim::firmware firmware(GetParam());
    firmware.memory.add_range(memory_type::conventional, {3 * GiB, 2 * GiB});
    const auto allocate = [&](u64 size, u64 highest) {
        u64 address = 0;
        firmware.run([&] { alloc_pages_below(size, &address, highest); });
        return address;
    };
    EXPECT_EQ(allocate(4097, 0x212345), 0x210000U);
    EXPECT_EQ(allocate(1, all_ones), (GetParam() == sim::form::bits64 ? 5 : 4) * GiB - page_size);
    EXPECT_EQ(allocate(bit(44) + 1, all_ones), 0U);
    EXPECT_EQ(allocate(all_ones, all_ones), 0U);
}

TEST(FirmwareCall, KeepsTheTopBitOfAPointerThat32BitFirmwareReturns) {
    sim::firmware firmware(sim::form::bits32);
    const u64 record = firmware.memory.reserve(4);
    firmware.bind(record, {0, 0}, "Get",
                  [](sim::arguments&) { return sim::as_result(0x80000005); });
    const auto* protocol = pointer_to<efi_rng>(record);
    firmware.run([&] {
        EXPECT_EQ(address_of(static_method<efi_rng, void*(u32)>{0}(protocol, 0)), 0x80000005U);
        EXPECT_EQ((static_method<efi_rng, efi_status(u32)>{0}(protocol, 0)),
                  efi_status::buffer_too_small);
    });
}

struct free_range {
    u64 start_mib;
    u64 size_mib;
    u64 attribute = 0;
    memory_type type = memory_type::conventional;
};

TEST(RandomSlot, IsPickedAmongAllThatFit) {
    constexpr u64 none = 0;
    struct {
        std::vector<free_range> ranges;
        u32 random;
        u64 expected_mib;
        bool nosoftreserve = false;
        u64 max = all_ones;
    } cases[] = {
        {{{16, 100}}, 0, 16},
        {{{16, 100}}, 0xffffffff, 56},
        {{{1, 74}, {201, 60}, {301, 61}}, 0, 302},
        {{{2000, 62}, {16, 62}}, 0x7fffffff, 2002},
        {{{2000, 62}, {16, 62}}, 0x80000000, 16},
        {{{4000, 4000}}, 0xffffffff, 4036, false, 0xffffffff},
        {{{16, 60, hot_pluggable}, {100, 60, specific_purpose}}, 0, none},
        {{{16, 60, hot_pluggable}, {100, 60, specific_purpose}}, 0, 100, true},
        {{{16, 60, 0, memory_type::boot_services_data}}, 0, none},
        {{{16, 600}, {2000, 60, more_reliable}}, 0, 2000},
        {{{16, 60}, {2000, 58, more_reliable}}, 0xffffffff, 16},
    };
    for (const auto& test : cases) {
        sim::firmware firmware;
        stub_opt_nosoftreserve = test.nosoftreserve;
        firmware.memory.map.clear();
        for (const auto& [start, size, attribute, type] : test.ranges)
            firmware.memory.add_range(type, {start * MiB, size * MiB}, attribute);

        u64 address = none;
        const efi_status status = firmware.status_of([&] {
            return alloc_random_slot(60 * MiB, 2 * MiB, &address, test.random,
                                     memory_type::loader_code, 16 * MiB, test.max);
        });
        EXPECT_EQ(address, test.expected_mib * MiB) << "case " << &test - cases;
        EXPECT_EQ(status, address == none ? efi_status::out_of_resources : efi_status::success);
    }
}

TEST(KernelPlacement, TakesTheVirtualBaseFromOneHalfOfTheSeedAndTheSlotFromTheOther) {
    const auto noted = [](const std::string& text) {
        return "EFI stub: " + text + " - disabling physical KASLR\n";
    };
    const std::string line_note = " detected on the kernel command line";
    constexpr u64 last_slot = 716 * MiB;
    // The core reads the line no further than cmdline_capacity - 1 bytes: here, to "mem".
    const std::string beyond_what_the_core_reads = std::string(cmdline_capacity - 4, ' ') + "mem=1";
    struct {
        const char* cmdline;
        u64 seed, virtual_base, address;
        std::string console;
        u32 revision = 0x2000a;
    } cases[] = {
        {"", 0x00000000ffffffff, 16 * MiB, last_slot, ""},
        {"", 0x8000000000000000, 0x1ee00000, 16 * MiB, ""},
        {"xmem=1 mem=2", all_ones, 0x3cc00000, 16 * MiB, noted("mem=" + line_note)},
        {"hugepages=1\xa0mem=2", all_ones, 0x3cc00000, 16 * MiB, noted("mem=" + line_note)},
        {"memmap=1", all_ones, 0x3cc00000, 16 * MiB, noted("memmap=" + line_note)},
        {"root=x \"mem=512M\"", all_ones, 0x3cc00000, 16 * MiB, noted("mem=" + line_note)},
        {"xmemmap=1 memmap=", all_ones, 0x3cc00000, 16 * MiB, noted("memmap=" + line_note)},
        {"xhugepages=1 hugepages=1", all_ones, 0x3cc00000, 16 * MiB,
         noted("hugepages=" + line_note)},
        {"iomem=relaxed mem x=\"a mem=1\" -- mem=1", all_ones, 0x3cc00000, last_slot, ""},
        {beyond_what_the_core_reads.c_str(), all_ones, 0x3cc00000, last_slot, ""},
        {"mem=1", all_ones, 0x3cc00000, 16 * MiB,
         noted("DEBUG: AMI firmware v2.0 or older detected"), 0x20000},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.cmdline);
        sim::firmware firmware;
        firmware.set_vendor(u"American Megatrends");
        firmware.system_header().revision = test.revision;
        stub_log_level = log_level::debug;
        sim::layout.kernel_runtime_size = 0x3230000;
        boot_params& params = *(active_boot_params = &firmware.make_loader_params(nullptr));
        sim::random_source random(firmware);
        random.output.clear();
        sim::append_bytes(random.output, test.seed ^ kaslr_get_random_long(""));

        kernel_placement place;
        detect_memory_option(test.cmdline);
        ASSERT_EQ(firmware.status_of([&] { return choose_kernel_placement(params, place); }),
                  efi_status::success);
        EXPECT_EQ(place.virtual_base, test.virtual_base);
        EXPECT_EQ(place.address, test.address);
        EXPECT_EQ(firmware.memory.pages.at(place.address).size, 52 * MiB);
        EXPECT_EQ(firmware.memory.pages.at(place.address).type, memory_type::loader_code);
        EXPECT_EQ(params.hdr.loadflags, 2);
        EXPECT_EQ(firmware.console, test.console);
    }
}

efi_status make_executable(sim::firmware& firmware, u64 start, u64 size) {
    return firmware.status_of([&] {
        find_protection_services();
        return make_range_executable(start, size);
    });
}

TEST_P(FirmwareMemory, CodeBecomesReadOnlyAndExecutableThroughTheProtocol) {
    sim::firmware firmware(GetParam());
    sim::memory_attributes attributes(firmware);
    sim::dxe_services dxe(firmware);
    EXPECT_EQ(make_executable(firmware, 0x123456800, 0x1000), efi_status::success);
    firmware.fail("SetMemoryAttributes", efi_status::device_error);
    EXPECT_EQ(make_executable(firmware, 0, 1), efi_status::device_error);

    EXPECT_THAT(attributes.changes,
                ElementsAre(attribute_change{"Set", 0x123456000, 0x2000, 0x20000},
                            attribute_change{"Clear", 0x123456000, 0x2000, 0x4000}));
    EXPECT_EQ(firmware.console, warning_line("Failed to set EFI_MEMORY_RO attribute"));
}

TEST_P(FirmwareMemory, WithoutItProtectedRamSpacesAreUnprotected) {
    sim::firmware firmware(GetParam());
    sim::dxe_services dxe(firmware);
    dxe.spaces = {{0x0000, 0x3000, 0, execute_protected, gcd_memory_type{2}},
                  {0x3000, 0x1000, 0, write_back, gcd_memory_type{2}},
                  {0x4000, 0x1000, 0, execute_protected, gcd_memory_type{3}},
                  {0x5000, 0x9000, 0, read_only, gcd_memory_type{5}}};
    EXPECT_EQ(make_executable(firmware, 0x1800, 0x4000), efi_status::success);
    EXPECT_THAT(dxe.changes, ElementsAre(attribute_change{"Set", 0x1000, 0x2000, 8},
                                         attribute_change{"Set", 0x5000, 0x1000, 8}));

    firmware.fail("SetMemorySpaceAttributes", efi_status::unsupported);
    EXPECT_EQ(make_executable(firmware, 0x1800, 0x4000), efi_status::success);
    EXPECT_EQ(
        firmware.console,
        warning_line("Unable to unprotect memory range [00001000,00003000]: 8000000000000003"));
}

TEST(ProtectStubImage, ChangesWhicheverPartIsWrongAndStopsAtAFailure) {
    const attribute_change get{"Get", 0x10000, 0x5000};
    const attribute_change code_read_only{"Set", 0x10000, 0x2000, read_only};
    struct {
        u64 current;
        std::string failing;
        size_t spared;
        std::vector<attribute_change> changes;
        std::string warning;
    } cases[] = {
        {0, "", 0, {get, code_read_only, {"Set", 0x12000, 0x3000, execute_protected}}},
        {execute_protected, "", 0, {get, code_read_only, {"Clear", 0x10000, 0x2000, 0x4000}}},
        {0, "Get", 0, {}, "retrieve memory attributes for image region: 0x8000000000000007"},
        {0, "Set", 0, {get}, "remap code region read-only"},
        {0, "Set", 1, {get, code_read_only}, "remap data region non-executable"},
        {execute_protected, "Clear", 0, {get, code_read_only}, "remap code region executable"},
    };
    for (const auto& [current, failing, spared, changes, warning] : cases) {
        sim::firmware firmware;
        sim::memory_attributes attributes(firmware);
        attributes.current = current;
        firmware.fail(failing + "MemoryAttributes", efi_status::device_error, spared);
        firmware.run([] { protect_stub_image(0x10000, 0x5000, 0x2000); });
        EXPECT_EQ(attributes.changes, changes);
        EXPECT_EQ(firmware.console, warning.empty() ? "" : warning_line("Failed to " + warning));
    }
}

}  // namespace
