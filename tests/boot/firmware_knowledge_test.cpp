// What real firmware knows of measurements, randomness, Secure Boot, graphics and PCI reaches the
// core.

#include <gmock/gmock.h>

#include "core/crc32.h"
#include "loaders/uefi/volume.h"
#include "rigs/emulator.h"
#include "support/hex.h"

namespace {

using testing::AllOf;
using testing::Contains;
using testing::ContainsRegex;
using testing::ElementsAre;
using testing::Field;
using testing::Gt;
using testing::Lt;

// Matches a report line by its text alone, so that expected lines can stand as plain strings
// inside ElementsAre and Contains.
auto line(const std::string& text) {
    return Field(&report_line::text, text);
}

// swtpm, for the length of a scope, connected to QEMU before either starts.
class software_tpm {
public:
    // The members are built before this body runs, so swtpm already has its end of the link, and
    // what is closed is this process's spare copy.
    software_tpm() { link_.close_far_end(); }

    // QEMU gets the socket as a bare descriptor number, which means something only because the
    // same descriptor also goes on the inherited list. The link belongs to this object, which
    // therefore has to outlive the guest's run.
    void attach_to(guest& machine) const {
        append(machine.qemu_options,
               {"-chardev", "socket,id=tpm-socket,fd=" + std::to_string(link_.near_end()),
                "-tpmdev", "emulator,id=tpm,chardev=tpm-socket", "-device", "tpm-tis,tpmdev=tpm"});
        machine.inherited.push_back(link_.near_end());
    }

private:
    // The server's initialiser uses both the folder and the link, so they are declared first.
    // Destruction runs the other way, and the server goes before its state folder does.
    scratch_folder folder_;
    socket_pair link_;
    process server_{{"swtpm", "socket", "--tpm2", "--tpmstate", "dir=" + (folder_ / "").string(),
                     "--ctrl", "type=unixio,clientfd=" + std::to_string(link_.far_end())},
                    process::streams::captured,
                    std::array{link_.far_end()}};
};

std::string sha256_of(std::span<const u8> bytes) {
    const scratch_folder folder;
    return run_or_throw({"sha256sum", write_file(folder / "data", bytes)}).substr(0, 64);
}

// Noise behind the two headers that make firmware take it for a ROM.
byte_vector make_option_rom() {
    // Eight sectors make 4096 bytes, the size that the test expects in the report. Both headers
    // state this count, so it has to agree with the length of the noise.
    constexpr u8 sectors = 8;
    constexpr u16 pci_data = 0x20;
    byte_vector rom = noise(sectors * sector_size);
    overlay(rom, 0, byte_vector{0x55, 0xaa, sectors});
    overlay(rom, 0x18, bytes_of(pci_data));
    overlay(rom, pci_data, bytes_of_text("PCIR"));
    overlay(rom, pci_data + 0x10, byte_vector{sectors, 0, 0, 0, 0, 0x80});
    return rom;
}

class WellEquippedMachine : public testing::TestWithParam<road> {};

TEST_P(WellEquippedMachine, PassesMeasurementsSeedGraphicsAndRom) {
    const scratch_folder folder;
    const software_tpm tpm;
    const byte_vector rom = make_option_rom();
    guest machine{.entry = GetParam(),
                  .cmdline = "video=efifb:640x480 efi=disable_early_pci_dma",
                  .initrd = noise(70'000)};
    tpm.attach_to(machine);
    // Device 3 behind the bridge is on bus 1, hence the address 0000:01:03.0 expected below.
    append(machine.qemu_options, {"-device", "pci-bridge,id=bridge,chassis_nr=1", "-device",
                                  "virtio-rng-pci,bus=bridge,addr=3,romfile=" +
                                      write_file(folder / "rom", rom).string()});
    const core_report report = boot(machine);
    SCOPED_TRACE(report);
    ASSERT_TRUE(report.succeeded());
    EXPECT_FALSE(report.log_has("EFI stub:"));

    byte_vector load_options;
    // The firmware passes load options as UTF-16 with a closing null, which the hash covers too.
    // Widening byte by byte gives the same units only because this command line is plain ASCII.
    for (const char16_t unit : machine.cmdline + '\0')
        append(load_options, bytes_of(unit));
    // ElementsAre allows no third measurement and no other order.
    EXPECT_THAT(report.all("measurement"),
                ElementsAre(line("pcr 9 tag 0x8f3b22ed \"LOADED_IMAGE::LoadOptions\" sha256 " +
                                 sha256_of(load_options)),
                            line("pcr 9 tag 0x8f3b22ec \"Nevra initrd\" sha256 " +
                                 sha256_of(machine.initrd))));
    EXPECT_EQ(report["event log"].field("walked"), report["event log"].field("size"));

    EXPECT_EQ(report["seed"].field("size"), 32U);
    // Of 256 fair bits about 128 are set, with a standard deviation of 8, so chance practically
    // never breaks these limits, while an all-zero seed does.
    EXPECT_THAT(report["seed"].field("bits-set"), AllOf(Gt(64U), Lt(192U)));
    EXPECT_EQ(report["secure boot"].text, "disabled");
    // At 4 bytes a pixel, 640 pixels make the pitch of 2560, and 480 such rows make 1228800 bytes.
    // The address may not begin with 0, which rules out a null one.
    EXPECT_THAT(report["frame buffer"].text,
                ContainsRegex("^type 0x70 at 0x[1-9a-f].* size 1228800 width 640 height 480 "
                              "depth 32 pitch 2560$"));
    // The checksum covers the noise as well as the headers, so a ROM cut short or copied wrongly
    // shows.
    EXPECT_THAT(report.all("option rom"),
                Contains(line("0000:01:03.0 id 1af4:1005 size 4096 crc " + hex(crc32_of(rom)))));
}

INSTANTIATE_TEST_SUITE_P(FirmwareRoad, WellEquippedMachine,
                         testing::Values(road::uefi, road::uefi32),
                         [](const auto& test) { return test.param == road::uefi ? "64" : "32"; });

TEST(FirmwareRoad, BootsSignedUnderSecureBoot) {
    // The firmware package's test key, whose password is public.
    const std::string test_key = "/usr/share/ovmf/PkKek-1-snakeoil";
    const scratch_folder folder;
    run_or_throw({"openssl", "pkey", "-in", test_key + ".key", "-passin", "pass:snakeoil", "-out",
                  folder / "key"});
    EXPECT_EQ(run_or_throw({"sbsign", "--key", folder / "key", "--cert", test_key + ".pem",
                            "--output", folder / "signed", built::kernel_image}),
              "Signing Unsigned original image\n");

    const core_report report =
        boot({.entry = road::uefi,
              .image = folder / "signed",
              .firmware = {.start = uefi_start::from_disk, .secure_boot = true}});
    ASSERT_TRUE(report.succeeded()) << report;
    EXPECT_EQ(report["secure boot"].text, "enabled");
}

// The key is typed ahead, so it cannot lose a race with the time-out.
TEST(FirmwareRoad, ListsTheGraphicsModesAndGoesOnAtAKey) {
    emulator vm({.entry = road::uefi,
                 .cmdline = "video=efifb:list",
                 .firmware = {.files = {{loader_file::type_ahead, {1}}}}});
    // The key is sent only once the loader says that it waits; sent earlier, it could arrive
    // before anything reads the keyboard.
    vm.wait_for("loader: waiting for a key\n");
    vm.monitor("sendkey ret");

    vm.wait_for("Available graphics modes are 0-");
    EXPECT_THAT(vm.wait_for("Press any key to continue (or wait 10 seconds)\n"),
                AllOf(ContainsRegex("Mode +[0-9]+ \\* : Resolution [0-9]+x[0-9]+-bgr\n"),
                      ContainsRegex("Mode +[0-9]+   : Resolution 640x480-bgr\n")));
    const core_report report = vm.finish();
    EXPECT_TRUE(report.succeeded()) << report;
    // The loader's line right after the prompt shows that the key, not the ten seconds, ended the
    // wait.
    EXPECT_TRUE(report.log_has("seconds)\nloader: a key ended the wait\n")) << report;
    EXPECT_FALSE(report.log_has("EFI stub:")) << report;
}

}  // namespace
