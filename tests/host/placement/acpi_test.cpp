/*
 * Checks how the ACPI root pointer is found and how the SRAT behind it becomes a list of immovable
 * memory ranges. The root tests plant checksummed roots or firmware tables and compare the address
 * that locate_acpi_root returns. The range tests build a chain of root, root table and SRAT with
 * put_acpi_tables, then alter single links or options and look at the count that
 * collect_immovable_ranges returns. Each case starts from a new simulated machine, because tables
 * left in memory would answer for the next one.
 */
#include <gmock/gmock.h>

#include "fixtures.h"
#include "machine/physical_memory.h"
#include "placement/acpi_root.h"
#include "placement/immovable_ranges.h"

namespace {

using testing::ElementsAre;

enum class damage { none, checksum, extended_checksum };

struct planted_root {
    u64 address;
    u8 revision = 2;
    damage fault = damage::none;
};

void plant(const planted_root& how) {
    acpi_table_rsdp root{.signature = acpi_rsdp_signature, .revision = how.revision, .length = 36};
    const std::string_view bytes(reinterpret_cast<const char*>(&root), sizeof root);
    // The view aliases root, so each call sees what was stored before it. Subtracting the bytes
    // from 0 makes the sum over them plus the result 0 modulo 256; starting from 1 makes it 1,
    // which is a wrong checksum.
    const auto balance = [&](size_t size, bool spoil) {
        u8 sum = spoil;
        for (const char byte : bytes.substr(0, size))
            sum -= byte;
        return sum;
    };
    // The first checksum lies inside the 36 bytes of the second, so it has to be stored first. A
    // spoiled first checksum is still balanced by the second, which keeps the two faults apart.
    root.checksum = balance(20, how.fault == damage::checksum);
    root.extended_checksum = balance(36, how.fault == damage::extended_checksum);
    sim::write_physical(how.address, bytes);
}

TEST(AcpiRoot, IsSearchedForInTheBiosAreas) {
    // Segment 0x9f00 means 0x9f000, of which the first KiB is searched in steps of 16 bytes:
    // 0x9f3f0 is the last place that counts and 0x9f400 is past it. Segment 0x40 is too low to be
    // taken, while 0x41 is accepted. The extended checksum matters for revision 2 but not for
    // revision 1.
    struct {
        u16 ebda_segment;
        std::vector<planted_root> roots;
        u64 expected;
    } cases[] = {
        {0x9f00, {{0x9f3f0}, {0xe0000}}, 0x9f3f0},
        {0x9f00, {{0x9f400}, {0xdffc0}, {0xe0008}, {0x100000}}, 0},
        {0x40, {{0x500}, {0xffff0}}, 0xffff0},
        {0x41, {{0x500}}, 0x500},
        {0, {{0xe0000, 2, damage::checksum}, {0xf0000}, {0xf1000}}, 0xf0000},
        {0, {{0xe0000, 2, damage::extended_checksum}}, 0},
        {0, {{0xe0000, 1, damage::extended_checksum}}, 0xe0000},
    };
    for (const auto& [ebda_segment, roots, expected] : cases) {
        sim::decompressor pc;
        sim::physical_byte(bios_data::ebda_segment) = low_byte(ebda_segment);
        sim::physical_byte(bios_data::ebda_segment + 1) = high_byte(ebda_segment);
        std::ranges::for_each(roots, plant);
        EXPECT_EQ(locate_acpi_root(), expected) << std::hex << roots[0].address;
    }
}

TEST(AcpiRoot, TheLoaderComesBeforeTheFirmwareAndThatBeforeTheBios) {
    // Sources are added from the weakest to the strongest without removing the earlier ones, so
    // each new result shows precedence. An ACPI 2.0 entry with address 0 gives way to the 1.0
    // entry. No root lies at 10, 20 or 30, so these addresses are returned without a look at their
    // contents.
    sim::decompressor pc;
    plant({0xf0000});
    put_firmware_tables<u64>(pc.params, {});
    EXPECT_EQ(locate_acpi_root(), 0xf0000U);
    put_firmware_tables<u32>(pc.params, {{acpi_20_table_guid, 0}, {acpi_10_table_guid, 10}});
    EXPECT_EQ(locate_acpi_root(), 10U);
    put_firmware_tables<u64>(pc.params, {{acpi_10_table_guid, 10}, {acpi_20_table_guid, 20}});
    EXPECT_EQ(locate_acpi_root(), 20U);
    pc.params.acpi_rsdp_addr = 30;
    EXPECT_EQ(locate_acpi_root(), 30U);
}

TEST(AcpiRoot, HaltsOnFirmwareInformationThatLeadsNowhere) {
    const std::pair<u32, const char*> cases[] = {
        {0, "EFI support advertised, but unable to locate system table."},
        {systab_address, "EFI config table not found."},
    };
    for (const auto& [systab, message] : cases) {
        sim::decompressor pc;
        pc.params.efi_info = {efi_loader_signature_64, systab};
        EXPECT_EQ(sim::run(locate_acpi_root), sim::outcome::halted);
        EXPECT_EQ(pc.serial.text(), sim::halt_text(message));
    }
}

TEST(ImmovableRanges, LeaveOutPluggableAndEmptyMemory) {
    sim::decompressor pc;
    // Flag value 3 marks a pluggable range and drops it, but the last entry has flags 0 and is
    // still kept: the enabled flag does not decide. The result keeps the table's order and is not
    // sorted by address.
    put_acpi_tables(pc.params, {{{5 * GiB, 4 * GiB}}, {{GiB, GiB}, 3}, {{MiB, 0}}, {{0, MiB}, 0}});
    EXPECT_THAT(std::vector(immovable_ranges, immovable_ranges + collect_immovable_ranges()),
                ElementsAre(memory_region{5 * GiB, 4 * GiB}, memory_region{0, MiB}));
}

// The count tells which SRAT was read.
TEST(ImmovableRanges, ComeFromTheTablesThatTheOptionsAndTheRootPointerChoose) {
    enum { no_srat, by_xsdt, by_rsdt };
    static constexpr auto root = [] { return pointer_to<acpi_table_rsdp>(rsdp_address); };
    struct {
        const char* line;
        int expected;
        void (*change)(boot_params&) = [](boot_params&) {};
    } cases[] = {
        {"acpi=offline", by_xsdt},
        {"acpi=off", no_srat},
        {"acpi=rsdt", by_rsdt},
        {"acpi_rsdp=0x5g000", by_xsdt},
        {"acpi_rsdp=0", by_xsdt},
        {"acpi_rsdp=50000", by_rsdt},
        {"acpi_rsdp=0x0000000000050000", by_rsdt},
        {"", no_srat, [](boot_params& params) { params.acpi_rsdp_addr = 0; }},
        {"", by_rsdt, [](boot_params&) { root()->revision = 1; }},
        {"", by_rsdt, [](boot_params&) { root()->xsdt_physical_address = 0; }},
        {"acpi=rsdt", no_srat, [](boot_params&) { root()->rsdt_physical_address = 0; }},
        {"", no_srat, [](boot_params&) { --pointer_to<acpi_table_header>(xsdt_address)->length; }},
        {"", no_srat, [](boot_params&) { put(xsdt_address, acpi_table_header{.length = 8}); }},
        // The table then goes on into zeros, which make a subtable without a length.
        {"", no_srat,
         [](boot_params&) { pointer_to<acpi_table_header>(srat_address)->length += 3; }},
    };
    for (const auto& test : cases) {
        constexpr u32 second_srat = 0x60000;
        sim::decompressor pc(test.line);
        put_acpi_tables(pc.params, {{{0, GiB}}});
        put_srat(second_srat, {{{0, GiB}}, {{GiB, GiB}}});
        // Replaces the RSDT that put_acpi_tables wrote, so it has to come after that call. From
        // here the XSDT leads to one range and the RSDT to two.
        put_root_table<u32>(rsdt_address, second_srat);
        put(0x50000, acpi_table_rsdp{.rsdt_physical_address = rsdt_address});
        test.change(pc.params);
        EXPECT_EQ(collect_immovable_ranges(), test.expected) << "case " << &test - cases;
    }
}

TEST(ImmovableRanges, TooManyMeanNoRestriction) {
    // Equal ranges are counted singly, not merged. 2047 are kept, while from 2048 on the result is
    // 0, the same as without an SRAT.
    for (const int count : {2047, 2048, 2049}) {
        sim::decompressor pc;
        put_acpi_tables(pc.params, std::vector<affinity>(count, {{0, GiB}}));
        EXPECT_EQ(collect_immovable_ranges(), count == 2047 ? count : 0);
    }
}

}  // namespace
