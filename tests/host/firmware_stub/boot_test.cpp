// Whole boots, from efi_stub_entry to the core or to the end that a failure has.

#include "host/firmware_stub/both_forms.h"
#include "machine/long_mode.h"
#include "rigs/firmware/protocols.h"
#include "rigs/firmware/storage.h"

namespace {

using sim::attribute_change;
using sim::outcome;
using testing::ElementsAre;
using testing::IsEmpty;

SUITE_FOR_BOTH_FORMS(Boot);

const std::string generic_line = error_line("efi_stub_entry() failed!");

TEST_P(Boot, BuildsTheBlockThatTheCoreReceives) {
    sim::firmware firmware(GetParam());
    sim::add_memory_acceptance(firmware);
    sim::variable& overwrite_request = firmware.variables[u"MemoryOverwriteRequestControl"];
    overwrite_request = {make_guid("e20939be-32d4-41be-a150-897f85d49829"), {0}};
    firmware.set_load_options(u"nokaslr mem_encrypt=on");
    ASSERT_EQ(firmware.boot(), outcome::entered_core);

    const boot_params& params = firmware.core_params();
    EXPECT_EQ(sim::pc.core_entry, 16 * MiB + sim::tiny_core::entry_offset);
    EXPECT_STREQ(pointer_to<char>(cmdline_address_of(params)), "nokaslr mem_encrypt=on");
    const setup_header expected{.root_flags = 1,
                                .vid_mode = 0xffff,
                                .type_of_loader = 0x21,
                                .cmd_line_ptr = params.hdr.cmd_line_ptr,
                                .initrd_addr_max = 0x7fffffff,
                                .xloadflags = 0x80};
    EXPECT_EQ(sim::bytes_at(address_of(&params.hdr), sizeof expected),
              sim::bytes_at(address_of(&expected), sizeof expected));
    EXPECT_EQ(u64{params.acpi_rsdp_addr}, 0U);
    EXPECT_EQ(firmware.count_of("AllowUnacceptedMemory"), 1U);
    EXPECT_EQ(overwrite_request.value, sim::bytes{1});
    EXPECT_EQ(firmware.console, "");
}

TEST_P(Boot, AdoptsAHandoverLoadersBlock) {
    sim::firmware firmware(GetParam());
    firmware.set_load_options(u"initrd=never-read");
    boot_params& params = firmware.make_loader_params(nullptr);
    set_initrd(params, {0x123000, 77});
    params.secure_boot = 3;
    params.screen_info.lfb_width = params.edid_info.bytes[127] = 1;
    ASSERT_EQ(firmware.boot(&params), outcome::entered_core);

    EXPECT_EQ(&firmware.core_params(), &params);
    EXPECT_EQ(params.hdr.type_of_loader, 0xff);
    EXPECT_EQ(u16{params.hdr.xloadflags}, 0);
    EXPECT_EQ(cmdline_address_of(params), 0U);
    EXPECT_EQ(initrd_of(params), (memory_region{0x123000, 77}));
    EXPECT_EQ(params.secure_boot, 3);
    EXPECT_EQ(params.screen_info.lfb_width + params.edid_info.bytes[127], 0);
    EXPECT_EQ(firmware.console, "");
}

TEST_P(Boot, PutsAboveFourGiBOnlyWhatMayLieThere) {
    sim::firmware firmware(GetParam());
    // Mirrored, so that every draw puts the core there unless a limit forbids it.
    firmware.memory.add_range(memory_type::conventional, firmware.memory.spare_high_ram,
                              memory_attribute::more_reliable);
    sim::add_five_level_paging();
    sim::volume disk(firmware, firmware.boot_device);
    disk.files[u"a"] = {sim::pattern(100)};
    firmware.set_load_options(u"initrd=a");
    ASSERT_EQ(firmware.boot(), outcome::entered_core) << firmware.console;

    const bool is_64bit = GetParam() == sim::form::bits64;
    EXPECT_EQ(sim::pc.core_entry > 4 * GiB, is_64bit);
    EXPECT_EQ(sim::pc.core_params > 4 * GiB, is_64bit);
    EXPECT_EQ(sim::pc.cr4 == cr4::la57, is_64bit) << "the trampoline has run";
    const auto [start, size] = initrd_of(firmware.core_params());
    EXPECT_EQ(sim::bytes_at(start, size), sim::pattern(100));
    EXPECT_LE(start + size, 2 * GiB) << "initrd_addr_max";
}

TEST_P(Boot, MakesTheTrampolineTheTextAndTheInitTextExecutable) {
    sim::firmware firmware(GetParam());
    sim::memory_attributes attributes(firmware);
    sim::add_five_level_paging();
    std::optional<u64> trampoline;
    sim::pc.on_call = [&](u64 address, u64 /*top_table*/) { trampoline = address; };
    sim::layout.kernel_text_size = 0x3000;
    sim::layout.kernel_inittext_offset = 0x5000;
    sim::layout.kernel_inittext_size = 0x2000;
    ASSERT_EQ(firmware.boot(), outcome::entered_core);

    std::vector<attribute_change> expected;
    const auto expect_code = [&](u64 start, u64 size) {
        expected.push_back({"Set", start, size, 0x20000});
        expected.push_back({"Clear", start, size, 0x4000});
    };
    // Not the page after it, which is written when the levels are switched.
    if (GetParam() == sim::form::bits64)
        expect_code(trampoline.value(), page_size);
    const u64 core = sim::pc.core_entry - sim::tiny_core::entry_offset;
    expect_code(core, 0x3000);
    expect_code(core + 0x5000, 0x2000);
    EXPECT_EQ(attributes.changes, expected);
}

TEST_P(Boot, MakesNoCallForAnEmptyInitText) {
    for (const u64 offset : {0x1000, 0x1234}) {
        sim::firmware firmware(GetParam());
        sim::memory_attributes attributes(firmware);
        sim::layout.kernel_inittext_offset = offset;
        sim::layout.kernel_inittext_size = 0;
        EXPECT_EQ(firmware.boot(), outcome::entered_core) << firmware.console;
        EXPECT_EQ(attributes.changes.size(), 2U) << "the text's alone";
    }
}

TEST_P(Boot, EachFailureHasItsMessagesAndItsStatus) {
    using enum efi_status;
    const std::string no_core = error_line("Failed to decompress kernel") + generic_line;
    struct {
        const char* call;
        size_t spared;
        efi_status status;
        std::string console;
        size_t page_blocks_left;
    } cases[] = {
        {"HandleProtocol", 0, device_error,
         error_line("Failed to get handle for LOADED_IMAGE_PROTOCOL"), 0},
        {"AllocatePages", 0, device_error, "", 0},
        {"AllocatePool", 0, out_of_resources, "", 0},
        {"AllocatePool", 1, device_error, error_line("Failed to parse options") + generic_line, 1},
        {"AllocatePages", 1, device_error, no_core, 1},
        {"GetMemoryMap", 0, load_error, no_core, 1},
        {"ClearMemoryAttributes", 1, device_error,
         warning_line("Failed to clear EFI_MEMORY_XP attribute") + no_core, 2},
        {"LocateDevicePath", 0, device_error,
         error_line("Failed to load initrd: 0x8000000000000007") + generic_line, 2},
        {"GetMemoryMap", 5, device_error, error_line("exit_boot() failed!") + generic_line, 2},
    };
    for (const auto& [call, spared, status, console, page_blocks_left] : cases) {
        SCOPED_TRACE(call + (" " + std::to_string(spared)));
        sim::firmware firmware(GetParam());
        sim::memory_attributes attributes(firmware);
        firmware.fail(call, device_error, spared);
        EXPECT_EQ(firmware.boot(), outcome::halted);
        EXPECT_EQ(firmware.exit_status, status);
        EXPECT_EQ(firmware.console, console);
        EXPECT_EQ(firmware.memory.pages.size(), page_blocks_left);
    }
}

TEST(Boot64, FailsWithoutPagesForTheTrampoline) {
    sim::firmware firmware;
    sim::add_five_level_paging();
    firmware.fail("AllocatePages", efi_status::device_error, 1);
    firmware.boot();
    EXPECT_EQ(firmware.exit_status, efi_status::device_error);
    EXPECT_EQ(firmware.console, error_line("efi_setup_5level_paging() failed!") + generic_line);
}

TEST_P(Boot, RefusesAForeignSystemTableInSilence) {
    sim::firmware firmware(GetParam());
    firmware.system_header().signature = 0;
    EXPECT_EQ(firmware.boot(), outcome::halted);
    EXPECT_EQ(firmware.exit_status, efi_status::invalid_parameter);
    EXPECT_THAT(firmware.calls, ElementsAre("Exit"));
}

TEST_P(Boot, FreesTheCoresMemoryWhenThePayloadIsDamaged) {
    sim::firmware firmware(GetParam());
    sim::payload[0] ^= 1;
    firmware.boot();
    EXPECT_EQ(firmware.exit_status, efi_status::load_error);
    EXPECT_EQ(firmware.memory.pages.size(), 1U);
}

TEST_P(Boot, GoesOnAfterAWarning) {
    sim::firmware firmware(GetParam());
    sim::dxe_services dxe(firmware);
    dxe.header.signature = 0;
    sim::add_memory_acceptance(firmware);
    firmware.fail("AllowUnacceptedMemory", efi_status::device_error);
    EXPECT_EQ(firmware.boot(), outcome::entered_core);
    EXPECT_THAT(dxe.changes, IsEmpty());
    EXPECT_EQ(firmware.console, warning_line("Ignoring DXE services table: invalid signature") +
                                    error_line("Memory acceptance protocol failed"));
}

}  // namespace
