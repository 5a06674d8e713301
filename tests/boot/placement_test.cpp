// Wherever it can, a test leaves placement a single slot, so that chance has no say in the result.

#include <set>

#include <gtest/gtest.h>

#include "core/crc32.h"
#include "formats/acpi.h"
#include "rigs/emulator.h"
#include "runner/image_file.h"
#include "support/elf_file.h"
#include "support/hex.h"

namespace {

// The core's base when no slot is chosen, and the lowest base accepted where the options set no
// higher one.
constexpr u64 default_output = 16 * MiB;
constexpr char no_slot[] = "Invalid physical address chosen!";
constexpr char gave_up[] = "Physical KASLR disabled: no suitable memory region!";

// Reads the layout out of the image itself. The symbol's address serves as an index into the
// protected part, so the symbols have to come from the same build as the image.
u64 needed_size() {
    image_file image(built::kernel_image);
    const u64 constants =
        elf_file(read_file(built::image_symbols)).address_of_symbol("build_constants");
    return load<core_layout>(&image.protected_part()[constants]).needed_size();
}

// Works on its own copy of the guest, extending the command line and replacing any initrd that the
// caller set. Failed checks do not end the function, so the caller gets a report even then. The
// randomised flag is expected even where the physical choice is given up, so callers must not pass
// nokaslr.
core_report boot_intact(guest machine, const std::string& options = "") {
    machine.cmdline += " " + options;
    machine.initrd = noise(300'000);
    const core_report report = boot(machine);
    EXPECT_TRUE(report.succeeded()) << report;
    EXPECT_EQ(report["initrd"].field("crc"), crc32_of(machine.initrd));
    EXPECT_EQ(report["command line"].text, machine.cmdline);
    EXPECT_TRUE(report["loadflags"].number() & loadflag::randomised);
    return report;
}

TEST(RandomPlacement, DiffersFromBootToBootWithinWhatTheOptionsLeave) {
    // The fewest slots here, about 240, lie below 512 MiB. With 200 or more, ten fair draws give
    // fewer than three values less than once in 10^15 runs.
    constexpr int boots = 10;
    const u64 size = needed_size();
    // The whole core has to lie between lowest and top. Reserving the first 512 MiB raises the
    // one, and memmap=512M lowers the other, in the last case together with four reserved regions.
    // With 6 GiB of RAM the top is 7 GiB, because the gap below 4 GiB pushes memory up.
    struct {
        const char* memory;
        const char* options;
        u64 lowest;
        u64 top;
    } cases[] = {
        {"6G", "", default_output, 7 * GiB},
        {"2G", "memmap=512M$0", 512 * MiB, 2 * GiB},
        {"2G", "memmap=512M", default_output, 512 * MiB},
        {"2G", "memmap=1M$1000M,1M$1010M memmap=1M$1020M,1M$1030M memmap=512M", default_output,
         512 * MiB},
    };
    for (const auto& [memory, options, lowest, top] : cases) {
        std::set<u64> physical_bases;
        std::set<u64> virtual_bases;
        for (int i = 0; i < boots; ++i) {
            const core_report report =
                boot_intact({.entry = road::protocol32, .memory = memory}, options);
            const u64 base = report["physical base"].number();
            EXPECT_GE(base, lowest) << options;
            EXPECT_LE(base + size, top) << options;
            physical_bases.insert(base);
            virtual_bases.insert(report["virtual base"].number());
        }
        EXPECT_GE(physical_bases.size(), 3U) << options;
        EXPECT_GE(virtual_bases.size(), 3U) << options;
    }
}

TEST(RandomPlacement, TakesTheOneSlotThatTheOptionsLeave) {
    const u64 size = needed_size();
    struct {
        road entry;
        const char* cpu;
        u64 slot;
    } cases[] = {
        {road::protocol32, "qemu64", 200 * MiB},
        {road::protocol32, "qemu64", 5 * GiB},
        {road::protocol32, "max", 4 * GiB},
        {road::protocol64, "qemu64", 6 * GiB + 2 * MiB},
    };
    for (const auto& [entry, cpu, slot] : cases) {
        // The first option reserves everything from 1 MiB up to the slot, and the second ends
        // memory right behind the core. For a slot at 200 MiB, 199 MiB are reserved from 1 MiB on,
        // and what is left starts at 200 MiB and is exactly the needed size.
        const core_report report =
            boot_intact({.entry = entry, .memory = "6G", .cpu = cpu},
                        "memmap=" + hex(slot - MiB) + "$1M mem=" + hex(slot + size));
        EXPECT_EQ(report["physical base"].number(), slot) << report;
    }
}

TEST(RandomPlacement, WarnsAndStillBootsWithoutRoom) {
    const u64 initrd = protocol_options{}.initrd_address;
    // The searched flag tells a search without result from a choice given up beforehand. Five
    // reserved regions are one more than in the test above, where placement still works, and
    // prevent the search.
    struct {
        std::string options;
        bool searched;
    } cases[] = {
        {"mem=16M", false},
        {"memmap=1M$200M,1M$210M,1M$220M,1M$230M memmap=1M$240M", false},
        {"memmap=1G$1M", true},
        // The only slot left holds the initrd.
        {"memmap=" + hex(initrd - MiB) + "$1M mem=" + hex(initrd + needed_size()), true},
    };
    for (const auto& [options, searched] : cases) {
        const core_report report = boot_intact({.entry = road::protocol32}, options);
        SCOPED_TRACE(report);
        // The fallback does not heed the options: 16 MiB is used even where memmap=1G$1M reserves
        // it.
        EXPECT_EQ(report["physical base"].number(), default_output);
        EXPECT_EQ(report.log_has(no_slot), searched);
        EXPECT_TRUE(report.log_has(gave_up));
    }
}

struct memory_option_case {
    const char* name;
    const char* options;
    // The option that the stub has to name in its message, or null when nothing on the line may
    // count as a memory option.
    const char* option_seen;
};

class UnderFirmware : public testing::TestWithParam<memory_option_case> {};

// The firmware's first fit lies low, below every limit that these options set.
TEST_P(UnderFirmware, GivesUpThePhysicalChoiceForEachMemoryOptionOfTheLine) {
    const auto& [name, options, option_seen] = GetParam();
    const core_report report =
        boot_intact({.entry = road::uefi, .memory = "2G"}, std::string("efi=debug ") + options);
    SCOPED_TRACE(report);
    EXPECT_EQ(report.log_has("disabling physical KASLR"), option_seen != nullptr);
    if (option_seen) {
        EXPECT_TRUE(report.log_has(std::string("EFI stub: ") + option_seen +
                                   " detected on the kernel command line"));
        EXPECT_LE(report["physical base"].number() + needed_size(), 512 * MiB);
    }
}

// A name that only ends like an option, such as xmemmap, does not count, nor does a mem= inside
// the quoted value of x, but a parameter quoted as a whole does.
INSTANTIATE_TEST_SUITE_P(
    RandomPlacement, UnderFirmware,
    testing::Values(memory_option_case{"AfterIomem", "iomem=relaxed mem=512M", "mem="},
                    memory_option_case{"Quoted", "root=x \"mem=512M\"", "mem="},
                    memory_option_case{"Memmap", "xmemmap=1 memmap=64M$1G", "memmap="},
                    memory_option_case{"Hugepages", "xhugepages=1 hugepages=4", "hugepages="},
                    memory_option_case{"IomemAlone", "iomem=relaxed", nullptr},
                    memory_option_case{"InAValue", "x=\"a mem=512M\"", nullptr}),
    [](const auto& test) { return test.param.name; });

// QEMU leaves a DIMM out of its own memory map, so the loader lists the memory.
guest machine_with(memory_region dimm, std::vector<memory_region> listed) {
    listed.push_back({0, 600 * KiB});
    // Captures the list by value, because the callback lives on in the returned guest after the
    // parameters are gone.
    const auto list_memory = [listed](boot_params& params) {
        for (const memory_region ram : listed)
            params.e820_table[params.e820_entries++] = {ram.start, ram.size, e820_type::ram};
    };
    // The limit has to lie past the DIMM's end, so one is added after the division rounds down: a
    // DIMM from 4 to 6 GiB gives 7G.
    return {
        .entry = road::protocol32,
        .memory = "512M,slots=1,maxmem=" + std::to_string(dimm.end() / GiB + 1) + "G",
        .qemu_options = {"-object", "memory-backend-ram,id=dimm,size=" + hex(dimm.size), "-device",
                         "pc-dimm,memdev=dimm,addr=" + hex(dimm.start)},
        .protocol = {.adjust = list_memory},
    };
}

TEST(RandomPlacement, KeepsOutOfHotPluggableMemory) {
    constexpr memory_region dimm{4 * GiB, 2 * GiB};
    const memory_region fixed{200 * MiB, needed_size()};
    const guest machine = machine_with(dimm, {fixed, dimm});
    const std::string only_the_dimm = "memmap=1G$1M";

    // The fixed region holds exactly one slot, so any other base would lie in the DIMM. Reserving
    // that region leaves nothing, and placement gives up; with acpi=off the DIMM no longer counts
    // as pluggable and is used.
    EXPECT_EQ(boot_intact(machine)["physical base"].number(), fixed.start);
    EXPECT_TRUE(boot_intact(machine, only_the_dimm).log_has(gave_up));
    EXPECT_GE(boot_intact(machine, only_the_dimm + " acpi=off")["physical base"].number(),
              dimm.start);
}

TEST(RandomPlacement, ReachesTheFarEndOfALargeMachine) {
    // The second start lies beyond the 512 GiB that one top-level page table entry maps. The only
    // slot is in a DIMM, hence acpi=off.
    for (const u64 start : {100 * GiB, 600 * GiB}) {
        const guest machine = machine_with({start, 128 * MiB}, {{start, needed_size()}});
        EXPECT_EQ(boot_intact(machine, "acpi=off")["physical base"].number(), start);
    }
}

TEST(AcpiRootPointer, IsFoundInTheBios) {
    const guest machine{.entry = road::protocol32};
    // Starting stopped lets the stop be set before the image runs. By then the image has moved, so
    // the symbol's address is added to the base of the copy and not to the load address.
    emulator vm(machine, emulator::start::stopped_in_debugger);
    vm.debug().run_to(
        image_file(machine.image).copy_base_for(machine.protocol.image_address) +
        elf_file(read_file(built::image_symbols)).address_of_symbol("ZSTD_decompressDCtx"));

    constexpr memory_region rom{0xe0000, 128 * KiB};
    const byte_vector bytes = vm.read_physical(rom.start, rom.size);
    vm.debug().detach();

    const u64 root = vm.finish()["acpi root"].number();
    // Has to hold before the next line, which subtracts the ROM's start to get an index.
    ASSERT_TRUE(rom.overlaps({root, 1})) << hex(root);
    const auto found = load<acpi_table_rsdp>(&bytes.at(root - rom.start));
    EXPECT_EQ(+found.signature, signature("RSD PTR "));
    EXPECT_NE(+found.rsdt_physical_address, 0U);
}

// What a loader passes on from the firmware, in memory that it has not mapped.
template <typename Word>
void expect_firmware_tables_followed(road entry, u32 loader_signature) {
    // Goes into the guest as one block at base, so each address passed on is base plus a member's
    // offset.
    struct firmware_data {
        efi_system_table<Word> system;
        efi_config_table<Word> tables[2];
        efi_memory_descriptor map[2];
        acpi_table_rsdp root;
    };
    static constexpr u32 base = 400 * MiB;
    constexpr u32 root = base + offsetof(firmware_data, root);
    constexpr u64 slot = 300 * MiB;
    // The ACPI 1.0 entry comes first and is off by one, so the reported address shows that the 2.0
    // entry won. In the map only the conventional range, exactly one core long at 300 MiB, offers
    // a slot.
    const firmware_data data{
        .system = {.nr_tables = 2, .tables = base + offsetof(firmware_data, tables)},
        .tables = {{acpi_10_table_guid, root + 1}, {acpi_20_table_guid, root}},
        .map = {{memory_type::boot_services_data, 0, 0, 0, slot / page_size},
                {memory_type::conventional, 0, slot, 0, needed_size() / page_size}},
    };
    const auto pass_on = [=](boot_params& params) {
        params.efi_info = {.efi_loader_signature = loader_signature,
                           .efi_systab = base,
                           .efi_memdesc_size = sizeof(efi_memory_descriptor),
                           .efi_memmap = base + offsetof(firmware_data, map),
                           .efi_memmap_size = sizeof data.map};
    };
    byte_vector blob;
    append(blob, bytes_of(data));

    const core_report report =
        boot_intact({.entry = entry, .protocol = {.blobs = {{base, blob}}, .adjust = pass_on}});
    EXPECT_EQ(report["acpi root"].number(), root) << report;
    EXPECT_EQ(report["physical base"].number(), slot);
}

TEST(AcpiRootPointer, IsTakenFromTheFirmwareTablesThatALoaderPasses) {
    // The signature tells the image how wide the firmware's pointers are, so it has to match the
    // word type.
    expect_firmware_tables_followed<u64>(road::protocol64, efi_loader_signature_64);
    expect_firmware_tables_followed<u32>(road::protocol32, efi_loader_signature_32);
}

}  // namespace
