/*
 * Boots images in the emulator through the firmware's entry roads and compares the core's report
 * with what the guest was given. Tests that expect a boot call boot() and assert that it succeeded
 * before they look at single fields; shared helpers then compare the initrd, its table and the
 * memory map. Where the image is to go back to the firmware, a test drives the emulator itself and
 * waits for the messages in the order in which they appear.
 */
#include <set>

#include <gmock/gmock.h>

#include "core/crc32.h"
#include "rigs/emulator.h"
#include "runner/image_file.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;

// The loader type reported when the image was not entered by handover; a handover has to report
// another.
constexpr u64 stub_loader_type = 0x21;

u64 ram_size_in(const core_report& report) {
    u64 size = 0;
    // Only type 1, usable RAM, adds to this sum, whereas expect_memory_map adds up the entries
    // whatever their type.
    for (const report_line& entry : report.all("e820"))
        size += entry.field("type") == 1 ? entry.field("size") : 0;
    return size;
}

void expect_initrd(const core_report& report, const byte_vector& initrd) {
    EXPECT_EQ(report["initrd"].field("size"), initrd.size());
    EXPECT_EQ(report["initrd"].field("crc"), crc32_of(initrd));
}

void expect_initrd_table(const core_report& report) {
    for (const char* word : {"at", "size"})
        EXPECT_EQ(report["initrd table"].field(word), report["initrd"].field(word));
}

// The e820 table covers what the firmware's map does, and the table of the map is that map.
void expect_memory_map(const core_report& report) {
    u64 covered = 0;
    for (const report_line& entry : report.all("e820"))
        covered += entry.field("size");
    EXPECT_EQ(covered, report["firmware map"].field("bytes"));
    EXPECT_EQ(report["map table"].text, report["firmware map"].text);
}

// A handover loader copies the whole file, so this lands on the image's zero-initialised data.
path image_followed_by_rubbish(const scratch_folder& folder) {
    image_file image(built::kernel_image);
    // The filler is 0xff and not 0, so variables that should start as zero are wrong unless the
    // image clears them itself.
    image.bytes.resize(image.headers().optional.size_of_image, 0xff);
    return write_file(folder / "image", image.bytes);
}

// The handover flag picks the image with rubbish behind it and drops the checks of the initrd
// table and of the stub's message about the initrd. The bits are the width that the firmware is
// reported to have.
struct entry_case {
    const char* name;
    road entry;
    u64 bits;
    bool handover;
};

class EveryEntry : public testing::TestWithParam<entry_case> {};

TEST_P(EveryEntry, ReachesTheCoreWithAllThatItIsOwed) {
    const auto& [name, entry, bits, handover] = GetParam();
    const scratch_folder folder;
    // The name holds characters of two and three bytes in UTF-8; where load options carry it as
    // UTF-16, it arrives unchanged only if the conversion back is right. The initrd's odd length
    // ends on no page boundary.
    const guest machine{.entry = entry,
                        .image = handover ? image_followed_by_rubbish(folder) : built::kernel_image,
                        .cmdline = "root=/dev/vda efi=debug nokaslr name=\"Zoë €\"",
                        .initrd = noise(300'001)};
    const core_report report = boot(machine);
    SCOPED_TRACE(report);
    ASSERT_TRUE(report.succeeded());

    EXPECT_EQ(report["loader"].number() != stub_loader_type, handover);
    EXPECT_EQ(report["command line"].text, machine.cmdline);
    // With nokaslr on the line the virtual base is known beforehand, and the randomised flag below
    // has to be clear.
    EXPECT_EQ(report["virtual base"].number(), kernel_link_address);
    EXPECT_EQ(report["loadflags"].number() & loadflag::randomised, 0U);
    EXPECT_EQ(report["firmware"].field("bits"), bits);
    EXPECT_THAT(report["firmware"].text, HasSubstr("signature IBI SYST"));
    EXPECT_EQ(report["firmware"].field("boot-services"), 0U);
    EXPECT_GT(ram_size_in(report), 470 * MiB);
    expect_memory_map(report);
    expect_initrd(report, machine.initrd);
    if (!handover) {
        expect_initrd_table(report);
        EXPECT_TRUE(report.log_has("EFI stub: Loaded initrd from NEVRA_EFI_INITRD_MEDIA_GUID"));
    }
}

INSTANTIATE_TEST_SUITE_P(FirmwareRoad, EveryEntry,
                         testing::Values(entry_case{"Pe", road::uefi, 64, false},
                                         entry_case{"Compat", road::uefi32, 32, false},
                                         entry_case{"Handover64", road::handover64, 64, true},
                                         entry_case{"Handover32", road::handover32, 32, true}),
                         [](const auto& test) { return test.param.name; });

class EitherFirmware : public testing::TestWithParam<road> {};

TEST_P(EitherFirmware, JoinsTwoInitrdFilesFromAFatDisk) {
    // Different seeds let the checksum tell the order of the files, and the odd length puts the
    // second one at offset 2097159, on no alignment boundary.
    const byte_vector first = noise(2 * MiB + 7, 1);
    const byte_vector second = noise(5000, 2);
    const core_report report = boot({
        .entry = GetParam(),
        .cmdline = R"(initrd=/boot/a.img initrd=PciRoot(0x0)/Pci(0x5,0x0)/\b.img)",
        .firmware = {.files = {{"boot/a.img", first}, {"b.img", second}}},
    });
    SCOPED_TRACE(report);
    ASSERT_TRUE(report.succeeded());
    byte_vector both = first;
    append(both, second);
    expect_initrd(report, both);
    expect_initrd_table(report);
}

TEST_P(EitherFirmware, ReturnsToTheFirmwareWithADamagedPayload) {
    image_file image(built::kernel_image);
    // Exclusive-or changes the byte whatever it was. The damage is a single bit near the end, so
    // the decompressor has a payload of the right length to work through before it reports an
    // error.
    image.payload()[image.payload().size() - 5] ^= 1;
    const scratch_folder folder;
    emulator vm({.entry = GetParam(), .image = write_file(folder / "damaged", image.bytes)});

    vm.wait_for("EFI stub: WARNING: Decompression failed: ZSTD-compressed data is corrupt\n"
                "EFI stub: ERROR: Failed to decompress kernel\n"
                "EFI stub: ERROR: efi_stub_entry() failed!\n");
    // The firmware's own message follows the stub's, so control did return, with a status that the
    // firmware names Load Error.
    vm.wait_for("failed to start");
    EXPECT_THAT(vm.wait_for("\n"), EndsWith(": Load Error\n"));
}

INSTANTIATE_TEST_SUITE_P(FirmwareRoad, EitherFirmware, testing::Values(road::uefi, road::uefi32),
                         [](const auto& test) { return test.param == road::uefi ? "64" : "32"; });

TEST(FirmwareRoad, BootsSixGiBWithTheInitrdThatTheFirmwareOffers) {
    const guest machine{.entry = road::uefi,
                        .initrd = noise(100'000),
                        .memory = "6G",
                        .firmware = {.start = uefi_start::from_emulator}};
    const core_report report = boot(machine);
    SCOPED_TRACE(report);
    ASSERT_TRUE(report.succeeded());
    EXPECT_GT(ram_size_in(report), 6 * GiB - 64 * MiB);
    expect_initrd(report, machine.initrd);
    expect_memory_map(report);
}

TEST(FirmwareRoad, StaysBelowFourGiBUnder32BitFirmware) {
    // With 6 GiB some RAM lies above 4 GiB, so a wrong choice would be possible.
    const core_report report = boot({.entry = road::uefi32, .memory = "6G"});
    ASSERT_TRUE(report.succeeded()) << report;
    EXPECT_LT(report["physical base"].number(), 4 * GiB);
}

// With much more RAM than this, the emulator moves all but 2 GiB of it above 4 GiB.
TEST(FirmwareRoad, Reaches32BitFirmwareThatLiesAboveTwoGiB) {
    const core_report report = boot({.entry = road::uefi32, .memory = "2700M"});
    ASSERT_TRUE(report.succeeded()) << report;
    // From 2 GiB up, the top bit of a 32-bit address is set, so a pointer widened with its sign
    // would go astray.
    EXPECT_GT(report["firmware map"].field("at"), 2 * GiB);
}

// Three boots agree by chance less than once in 40,000 runs.
TEST(FirmwareRoad, PlacesTheCoreAnewAtEachBoot) {
    std::set<u64> physical;
    std::set<u64> virtual_bases;
    // Stops as soon as both sets hold two values, so two boots are usually enough.
    for (int i = 0; i < 3 && (physical.size() < 2 || virtual_bases.size() < 2); ++i) {
        const core_report report = boot({.entry = road::uefi, .memory = "2G"});
        ASSERT_TRUE(report.succeeded()) << report;
        EXPECT_NE(report["loadflags"].number() & loadflag::randomised, 0U);
        physical.insert(report["physical base"].number());
        virtual_bases.insert(report["virtual base"].number());
    }
    EXPECT_GT(physical.size(), 1U);
    EXPECT_GT(virtual_bases.size(), 1U);
}

TEST(FirmwareRoad, EntersFiveLevelPagingUnlessToldNotTo) {
    std::set<u64> physical;
    // Both lines hold nokaslr and differ only in the paging option, so the two boots have to
    // report the same physical base.
    for (const auto& [cmdline, levels] : {std::pair{"nokaslr", 5U}, {"nokaslr no5lvl", 4U}}) {
        const core_report report = boot({.entry = road::uefi, .cmdline = cmdline, .cpu = "max"});
        ASSERT_TRUE(report.succeeded()) << report;
        EXPECT_EQ(report["paging levels"].number(), levels);
        physical.insert(report["physical base"].number());
    }
    EXPECT_EQ(physical.size(), 1U) << "\"nokaslr\" fixes the address";
}

TEST(FirmwareRoad, LeavesFiveLevelPagingWhenToldTo) {
    const core_report report = boot({.entry = road::uefi,
                                     .cmdline = "no5lvl",
                                     .cpu = "max",
                                     .firmware = {.five_levels = true}});
    ASSERT_TRUE(report.succeeded()) << report;
    // Without this line the next check would prove little: four levels are also what a machine
    // reports that never turned on the fifth.
    EXPECT_TRUE(report.log_has("loader: 5-level paging is on")) << report;
    EXPECT_EQ(report["paging levels"].number(), 4U);
}

TEST(FirmwareRoad, CompatEntryRefusesAProcessorWithoutLongMode) {
    emulator vm({.entry = road::uefi32, .cpu = "qemu64,-lm"});
    vm.wait_for("loader: the image returned");
    // This is the "unsupported" status of UEFI, error number 3 with the top bit of a 32-bit word
    // set.
    EXPECT_EQ(vm.wait_for("\n"), " 0x80000003\n");
}

}  // namespace
