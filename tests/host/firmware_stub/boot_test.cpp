// Whole boots, from efi_stub_entry to the core or to the end that a failure has.

#include "formats/setup_data.h"
#include "formats/stub_tables.h"
#include "host/firmware_stub/both_forms.h"
#include "machine/long_mode.h"
#include "rigs/firmware/protocols.h"
#include "rigs/firmware/storage.h"

namespace {

using sim::outcome;
using testing::ElementsAre;
using testing::IsEmpty;

SUITE_FOR_BOTH_FORMS(Boot);

const std::string generic_line = error_line("efi_stub_entry() failed!");

TEST_P(Boot, BuildsTheBlockThatTheCoreReceives) {
    sim::firmware firmware(GetParam());
    sim::memory_attributes attributes(firmware);
    sim::add_memory_acceptance(firmware);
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
    EXPECT_EQ(attributes.changes.size(), 4U);
    EXPECT_EQ(firmware.console, "");
}

TEST_P(Boot, AdoptsAHandoverLoadersBlock) {
    sim::firmware firmware(GetParam());
    firmware.set_load_options(u"initrd=never-read");
    boot_params& params = firmware.make_loader_params(nullptr);
    set_initrd(params, {0x123000, 77});
    ASSERT_EQ(firmware.boot(&params), outcome::entered_core);

    EXPECT_EQ(&firmware.core_params(), &params);
    EXPECT_EQ(params.hdr.type_of_loader, 0xff);
    EXPECT_EQ(u16{params.hdr.xloadflags}, 0);
    EXPECT_EQ(cmdline_address_of(params), 0U);
    EXPECT_EQ(initrd_of(params), (memory_region{0x123000, 77}));
    EXPECT_EQ(firmware.console, "");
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

// Two machines that between them make the stub use every call it has.
enum class equipment { offered_initrd, initrd_files };

struct equipped_machine {
    equipped_machine(sim::form form, equipment kind) : firmware(form) {
        firmware.set_load_options(u"efi=debug initrd=a initrd=Disk/b");
        sim::add_five_level_paging();
        sim::add_memory_acceptance(firmware);
        if (kind == equipment::offered_initrd) {
            sim::offer_initrd(firmware, initrd);
            attributes.emplace(firmware);
        } else {
            add_initrd_files();
            make_map_long_and_restless();
        }
    }

    void add_initrd_files() {
        disk.files[u"a"] = {{initrd.begin(), initrd.begin() + 3000}};
        disk.files[u"b"] = {{initrd.begin() + 3000, initrd.end()}};
        sim::bytes path = firmware.device_paths[firmware.boot_device] = sim::device_node(1, 1);
        std::ranges::copy(sim::device_node(4, 4, {'b', 0, 0, 0}), std::back_inserter(path));
        parser.paths[u"Disk/b"] = path;
    }

    void make_map_long_and_restless() {
        for (u64 i = 0; i < 150; ++i)
            firmware.memory.add_range(memory_type::reserved, {2 * GiB + i * MiB, page_size});
        stale_key = true;
    }

    // Boots, and answers `status` to the call of that number.
    outcome boot_failing(size_t number, efi_status status) {
        firmware.interfere = [=, this](const std::string& name) -> std::optional<efi_status> {
            if (name == "ExitBootServices" && std::exchange(stale_key, false))
                ++firmware.memory.map_key;
            if (firmware.calls.size() != number)
                return std::nullopt;
            return name == "ConvertTextToDevicePath" ? sim::as_result(0) : status;
        };
        return firmware.boot();
    }

    // Every live block is one that the core can find, and all that it can find is live.
    void expect_nothing_lost_or_dangling() const {
        const boot_params& params = firmware.core_params();
        std::set<u64> handed_over{cmdline_address_of(params)};
        for (const setup_data& node : setup_data_list(params))
            handed_over.insert(address_of(&node));
        for (const auto& [guid, table] : firmware.tables)
            if (table > last_own_table)
                handed_over.insert(table);
        std::set<u64> live;
        for (const auto& [address, block] : firmware.memory.pool)
            live.insert(address);
        EXPECT_EQ(live, handed_over);
    }

    const sim::bytes initrd = sim::pattern(9000);
    sim::firmware firmware;
    sim::random_source random{firmware};
    sim::volume disk{firmware, firmware.boot_device};
    sim::path_parser parser{firmware};
    sim::dxe_services dxe{firmware};
    std::optional<sim::memory_attributes> attributes;
    const u64 last_own_table = firmware.memory.reserve(0);
    bool stale_key = false;
};

void expect_sound_end(const equipped_machine& machine, outcome end) {
    const sim::firmware& firmware = machine.firmware;
    EXPECT_EQ(machine.disk.open_count(), 0U);
    if (end == outcome::entered_core) {
        machine.expect_nothing_lost_or_dangling();
        // An initrd may be missing after "not found", but is never a part of one.
        const auto [start, size] = initrd_of(firmware.core_params());
        EXPECT_TRUE(size == 0 || sim::bytes_at(start, size) == machine.initrd);
    } else if (!firmware.exit_attempted) {
        EXPECT_TRUE(failed(firmware.exit_status.value_or(efi_status::success)));
    }
}

TEST_P(Boot, EndsSoundlyWhicheverFirmwareCallFails) {
    for (const equipment kind : {equipment::offered_initrd, equipment::initrd_files}) {
        std::vector<std::string> calls;
        {
            equipped_machine machine(GetParam(), kind);
            ASSERT_EQ(machine.boot_failing(0, {}), outcome::entered_core);
            ASSERT_EQ(initrd_of(machine.firmware.core_params()).size, machine.initrd.size());
            calls = machine.firmware.calls;
        }
        std::set<std::string> ends;
        for (size_t number = 1; number <= calls.size(); ++number) {
            for (const efi_status status : {efi_status::device_error, efi_status::not_found}) {
                SCOPED_TRACE(testing::Message()
                             << "call " << number << ", " << calls[number - 1] << ", " << status);
                equipped_machine machine(GetParam(), kind);
                const outcome end = machine.boot_failing(number, status);
                expect_sound_end(machine, end);
                ends.insert(end == outcome::entered_core   ? "core"
                            : machine.firmware.exit_status ? "exit"
                                                           : "halt");
            }
        }
        EXPECT_THAT(ends, ElementsAre("core", "exit", "halt"));
    }
}

}  // namespace
