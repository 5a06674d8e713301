// PCI devices, and Apple's firmware.

#include "firmware_stub/apple.h"
#include "firmware_stub/pci.h"
#include "firmware_stub/smbios.h"
#include "formats/setup_data.h"
#include "host/firmware_stub/both_forms.h"
#include "rigs/firmware/apple.h"
#include "rigs/firmware/devices.h"

namespace {

using sim::bytes;
using sim::joined;
using sim::pattern;
using sim::smbios_structure;
using testing::ElementsAre;
using testing::IsEmpty;

// Each node's type and data.
std::vector<std::pair<u32, bytes>> nodes_of(const boot_params& params) {
    std::vector<std::pair<u32, bytes>> nodes;
    for (const setup_data& node : setup_data_list(params))
        nodes.emplace_back(u32{node.type}, sim::bytes_at(address_of(node.data()), node.len));
    return nodes;
}

std::pair<u32, bytes> rom_node(u16 number, u64 bus, const bytes& rom) {
    bytes head;
    sim::append_bytes<u16[4]>(head, {0x1af4, u16(0x100 + number), 0, 0});
    sim::append_bytes<u64[5]>(head, {rom.size(), 1, bus, number, 2});
    return {3, joined({head, rom})};
}

SUITE_FOR_BOTH_FORMS(Pci);

TEST_P(Pci, RomsUpTo16MiBFollowTheLoadersNodes) {
    sim::firmware firmware(GetParam());
    sim::pci_bus pci(firmware);
    const bytes largest(16 * MiB, 7);
    pci.add({.bus = 4, .rom = pattern(513)});
    pci.add({.bus = 5});
    pci.add({.bus = 6, .rom = bytes(16 * MiB + 1)});
    pci.add({.bus = 7, .rom = largest});
    setup_data loaders_node{.type = setup_type_cc_blob};
    boot_params params{.hdr = {.setup_data = address_of(&loaders_node)}};
    firmware.run([&] { collect_pci_option_roms(params); });

    const auto nodes = nodes_of(params);
    ASSERT_EQ(nodes.size(), 3U);
    EXPECT_EQ(nodes[1], rom_node(0, 4, pattern(513)));
    EXPECT_TRUE(nodes[2] == rom_node(3, 7, largest));
    EXPECT_EQ(firmware.console, "");
}

TEST_P(Pci, ADeviceThatFailsIsPassedOver) {
    struct {
        std::string call;
        size_t number;
        std::string console;
    } cases[] = {{"AllocatePool", 1, error_line("Failed to allocate memory for 'rom'")},
                 {"Pci.Read", 1, error_line("Failed to read rom->vendor")},
                 {"Pci.Read", 2, error_line("Failed to read rom->devid")},
                 {"GetLocation", 1, ""}};
    for (const auto& test : cases) {
        sim::firmware firmware(GetParam());
        sim::pci_bus pci(firmware);
        pci.add({.rom = pattern(1)});
        pci.add({.rom = pattern(2)});
        firmware.interfere = [&](const std::string& name) {
            const bool fails = name == test.call && firmware.count_of(name) == test.number;
            return fails ? std::optional(efi_status::device_error) : std::nullopt;
        };
        boot_params params{};
        firmware.run([&] { collect_pci_option_roms(params); });
        EXPECT_THAT(nodes_of(params), ElementsAre(rom_node(1, 0, pattern(2))));
        EXPECT_EQ(firmware.console, test.console);
    }
}

TEST_P(Pci, BusMastersAreStoppedOnlyWhenAsked) {
    for (const bool asked : {true, false}) {
        sim::firmware firmware(GetParam());
        firmware.set_load_options(asked ? u"efi=disable_early_pci_dma" : u"");
        sim::pci_bus pci(firmware);
        const auto& root_bridge = pci.add({0, 0x0604});
        const auto& idle_bridge = pci.add({.bus = 1, .device_class = 0x0604, .command = 3});
        const auto& vga = pci.add({1, 0x0300});
        const auto& other_display = pci.add({1, 0x0380});
        ASSERT_EQ(firmware.boot(), sim::outcome::entered_core);

        EXPECT_TRUE(root_bridge.connected && vga.connected);
        EXPECT_EQ(idle_bridge.connected, !asked);
        EXPECT_EQ(other_display.connected, !asked);
        EXPECT_EQ(root_bridge.command, asked ? 0x0103 : 0x0107);
        EXPECT_EQ(firmware.count_of("Pci.Write"), asked ? 1U : 0U);
    }
}

TEST(BusMasters, FailuresAreReported) {
    sim::firmware firmware;
    sim::pci_bus pci(firmware);
    firmware.run(quiesce_pci_bus_masters);
    pci.add({0, 0x0604});
    firmware.fail("Pci.Write", efi_status::device_error);
    firmware.run(quiesce_pci_bus_masters);
    EXPECT_EQ(firmware.console, error_line("Failed to locate PCI I/O handles") +
                                    error_line("Failed to disable PCI busmastering"));
}

const bytes listed_model = smbios_structure(1, {"Apple Inc.", "MacBookPro16,4"});
const std::vector<std::string> both_texts{"vendor Apple Inc.", "version Mac OS X 10.9"};

std::vector<std::pair<u32, bytes>> nodes_after_quirks(sim::firmware& firmware) {
    boot_params params{};
    firmware.run([&] { apple_firmware_quirks(params); });
    return nodes_of(params);
}

SUITE_FOR_BOTH_FORMS(Apple);

TEST_P(Apple, PropertiesReachTheCoreEvenWhileTheyGrow) {
    sim::firmware firmware(GetParam());
    sim::apple_protocols apple(firmware);
    sim::add_smbios_protocol(firmware, listed_model);
    firmware.interfere = [&](const std::string& name) {
        if (name == "AllocatePool" && apple.properties.size() < 300)
            apple.properties = pattern(apple.properties.size() + 100);
        return std::nullopt;
    };
    EXPECT_THAT(nodes_after_quirks(firmware), ElementsAre(std::pair{5U, pattern(300)}));
    EXPECT_EQ(firmware.memory.pool.size(), 1U);
    EXPECT_EQ(apple.announced.empty(), GetParam() == sim::form::bits32);
}

TEST(AppleQuirks, AreForThatVendorOnly) {
    sim::firmware firmware;
    sim::apple_protocols apple(firmware);
    firmware.set_vendor(u"Apple Inc.");
    nodes_after_quirks(firmware);
    EXPECT_THAT(firmware.calls, IsEmpty());
}

TEST(AppleQuirks, TheAnnouncementDoesNotDependOnTheProperties) {
    struct {
        u64 version;
        size_t size;
        std::string failing;
        size_t spared;
        std::string console;
    } cases[] = {
        {0x20000, 9, "", 0, error_line("Unsupported properties proto version")},
        {0x10000, 0, "AllocatePool", 0, ""},
        {0x10000, 9, "AllocatePool", 0, error_line("Failed to allocate memory for 'properties'")},
        {0x10000, 9, "GetAllProperties", 1, ""},
    };
    for (const auto& [version, size, failing, spared, console] : cases) {
        sim::firmware firmware;
        sim::apple_protocols apple(firmware, version);
        apple.properties = pattern(size);
        sim::add_smbios_protocol(firmware, listed_model);
        firmware.fail(failing, efi_status::device_error, spared);
        EXPECT_THAT(nodes_after_quirks(firmware), IsEmpty());
        EXPECT_EQ(firmware.console, console);
        EXPECT_EQ(apple.announced, both_texts);
    }
}

TEST(AppleQuirks, WhatIsAnnouncedDependsOnModelAndVersion) {
    struct {
        const char* model;
        u64 version;
        std::vector<std::string> announced;
        std::string failing, console;
    } cases[] = {
        {"MacBookPro11,3", 1, {both_texts[1]}},
        {"MacBookPro11,3", 0, {}},
        {"MacBookPro11,33", 2, {}},
        {"MacBookPro15,1",
         2,
         {both_texts[1]},
         "SetOsVendor",
         error_line("Failed to set OS vendor via apple_set_os")},
        {"MacBookPro15,1",
         2,
         {both_texts[0]},
         "SetOsVersion",
         error_line("Failed to set OS version via apple_set_os")},
    };
    for (const auto& [model, version, announced, failing, console] : cases) {
        sim::firmware firmware;
        sim::apple_protocols apple(firmware, 0x10000, version);
        sim::add_smbios_protocol(firmware, smbios_structure(1, {"Apple Inc.", model}));
        firmware.fail(failing, efi_status::device_error);
        nodes_after_quirks(firmware);
        EXPECT_EQ(apple.announced, announced);
        EXPECT_EQ(firmware.console, console);
    }
}

TEST(AppleQuirks, TheModelIsAlsoFoundInASoundSmbiosTable) {
    const bytes others = joined({smbios_structure(0, {"a", "b"}), smbios_structure(3, {})});
    const bytes table = joined({others, listed_model});
    struct {
        bytes structures;
        bool found;
        std::map<size_t, int> entry_point_changes;
    } cases[] = {
        {table, true},
        {table, false, {{4, 1}}},
        // Each of these keeps the sum of the whole.
        {table, true, {{6, 1}, {4, -1}}},
        {table, false, {{0, 1}, {4, -1}}},
        {table, false, {{16, 1}, {21, -1}}},
        {table, false, {{30, 1}, {4, -1}}},
        {joined({smbios_structure(127, {}), listed_model}), false},
        {joined({others, {1, 8, 0, 0}}), false},
        {{0, 4, 0, 0, 'a', 'b', 0}, false},
    };
    for (const auto& test : cases) {
        sim::firmware firmware;
        sim::apple_protocols apple(firmware);
        u8* entry = sim::add_smbios_table(firmware, test.structures);
        for (const auto& [offset, change] : test.entry_point_changes)
            entry[offset] += change;
        nodes_after_quirks(firmware);
        EXPECT_EQ(!apple.announced.empty(), test.found) << "case " << &test - cases;
    }
}

TEST(SmbiosString, IsNullBeyondTheLast) {
    const auto* record = reinterpret_cast<const smbios_record*>(listed_model.data());
    const char* expected[] = {"Apple Inc.", "Apple Inc.", "MacBookPro16,4", nullptr, nullptr};
    for (u8 number = 0; number < std::size(expected); ++number)
        EXPECT_STREQ(smbios_record_string(record, &number), expected[number]);
}

}  // namespace
