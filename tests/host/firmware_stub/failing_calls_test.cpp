// Fails each firmware call of a whole boot in turn. The simulated firmware itself watches for
// forbidden calls, double frees and the use of freed memory.

#include "formats/setup_data.h"
#include "formats/stub_tables.h"
#include "host/firmware_stub/both_forms.h"
#include "rigs/firmware/apple.h"
#include "rigs/firmware/devices.h"
#include "rigs/firmware/measurement.h"
#include "rigs/firmware/protocols.h"
#include "rigs/firmware/storage.h"

namespace {

using sim::outcome;

// Two machines that between them make the stub use every call it has.
enum class equipment { offered_initrd, initrd_files };

class equipped_machine {
public:
    equipped_machine(sim::form form, equipment kind)
        : firmware(form), measurer_(firmware, kind == equipment::offered_initrd
                                                  ? sim::measurer::kind::tpm
                                                  : sim::measurer::kind::confidential) {
        sim::add_five_level_paging();
        sim::add_memory_acceptance(firmware);
        add_what_firmware_knows();
        if (kind == equipment::offered_initrd) {
            firmware.set_load_options(u"efi=debug,disable_early_pci_dma video=efifb:list");
            sim::offer_initrd(firmware, initrd);
            attributes_.emplace(firmware);
        } else {
            firmware.set_load_options(u"efi=debug initrd=a initrd=Disk/b video=efifb:mode=1");
            add_initrd_files();
            make_map_long_and_restless();
        }
        last_own_record_ = firmware.memory.reserve(0);
        add_secrets();
    }

    // Boots, and answers `status` to the call of that number.
    outcome boot_failing(size_t number, efi_status status) {
        firmware.interfere = [=, this](const std::string& name) -> std::optional<efi_status> {
            if (name == "ExitBootServices" && std::exchange(stale_key_, false))
                ++firmware.memory.map_key;
            if (firmware.calls.size() != number)
                return std::nullopt;
            return name == "ConvertTextToDevicePath" ? sim::as_result(0) : status;
        };
        return firmware.boot();
    }

    void expect_sound_end(outcome end) const {
        EXPECT_EQ(disk_.open_count(), 0U);
        EXPECT_THAT(keyboard_.open_timers, testing::IsEmpty());
        if (end == outcome::entered_core) {
            expect_nothing_lost_or_dangling();
            // An initrd may be missing after "not found", but is never a part of one.
            const auto [start, size] = initrd_of(firmware.core_params());
            EXPECT_TRUE(size == 0 || sim::bytes_at(start, size) == initrd);
        } else if (!firmware.exit_attempted) {
            EXPECT_TRUE(failed(firmware.exit_status.value_or(efi_status::success)));
        }
    }

    const sim::bytes initrd = sim::pattern(9000);
    sim::firmware firmware;

private:
    void add_what_firmware_knows() {
        measurer_.logs[2] = {sim::agile_header(), sim::agile_event(5)};
        const efi_guid global = make_guid("8be4df61-93ca-11d2-aa0d-00e098032b8c");
        firmware.variables[u"SecureBoot"] = {global, {1}};
        firmware.variables[u"MemoryOverwriteRequestControl"] = {
            make_guid("e20939be-32d4-41be-a150-897f85d49829"), {0}};
        display_.add_discovered_edid(sim::pattern(128));
        keyboard_.key_pressed = true;
        pci_.add({.bus = 0, .device_class = 0x0604});
        pci_.add({.bus = 1, .device_class = 0x0200, .rom = sim::pattern(512)});
        sim::add_smbios_protocol(firmware, sim::smbios_structure(1, {"Apple", "MacBookPro11,3"}));
    }

    // Every seed byte has one value, which no freed block may hold a run of.
    void add_secrets() {
        const sim::bytes secret(32, 0x5e);
        random_.output = secret;
        firmware.variables[u"RandomSeed"] = {BOOT_RANDOM_SEED_GUID, secret};
        const u64 table = firmware.memory.allocate_pool(memory_type::acpi_reclaim, 4 + 32);
        std::ranges::copy(sim::joined({{32, 0, 0, 0}, secret}), pointer_to<u8>(table));
        firmware.install_table(BOOT_RANDOM_SEED_GUID, table);

        firmware.memory.on_free_pool = [](std::span<const u8> block) {
            EXPECT_TRUE(std::ranges::search_n(block, 4, 0x5e).empty()) << "seed bytes were freed";
        };
    }

    void add_initrd_files() {
        disk_.files[u"a"] = {{initrd.begin(), initrd.begin() + 3000}};
        disk_.files[u"b"] = {{initrd.begin() + 3000, initrd.end()}};
        firmware.device_paths[firmware.boot_device] = sim::device_node(1, 1);
        parser_.paths[u"Disk/b"] =
            sim::joined({sim::device_node(1, 1), sim::device_node(4, 4, {'b', 0, 0, 0})});
    }

    void make_map_long_and_restless() {
        for (u64 i = 0; i < 150; ++i)
            firmware.memory.add_range(memory_type::reserved, {2 * GiB + i * MiB, page_size});
        stale_key_ = true;
    }

    // Every live block is one that the core can find, and all that it can find is live.
    void expect_nothing_lost_or_dangling() const {
        const boot_params& params = firmware.core_params();
        std::set<u64> handed_over{cmdline_address_of(params)};
        for (const setup_data& node : setup_data_list(params))
            handed_over.insert(address_of(&node));
        for (const auto& [guid, table] : firmware.tables)
            if (table > last_own_record_)
                handed_over.insert(table);
        std::set<u64> live;
        for (const auto& [address, block] : firmware.memory.pool)
            live.insert(address);
        EXPECT_EQ(live, handed_over);
    }

    sim::measurer measurer_;
    sim::random_source random_{firmware};
    sim::volume disk_{firmware, firmware.boot_device};
    sim::path_parser parser_{firmware};
    sim::dxe_services dxe_{firmware};
    std::optional<sim::memory_attributes> attributes_;
    sim::display display_{firmware, {{0, 640, 480}, {0, 800, 600}}};
    sim::keyboard keyboard_{firmware};
    sim::pci_bus pci_{firmware};
    sim::apple_protocols apple_{firmware};
    u64 last_own_record_ = 0;
    bool stale_key_ = false;
};

struct healthy_boot {
    healthy_boot(sim::form form, equipment kind) {
        equipped_machine machine(form, kind);
        EXPECT_EQ(machine.boot_failing(0, {}), outcome::entered_core);
        const boot_params& params = machine.firmware.core_params();
        EXPECT_EQ(initrd_of(params).size, machine.initrd.size());
        EXPECT_EQ(params.secure_boot, efi_secureboot_mode_enabled);
        EXPECT_EQ(machine.firmware.table<nevra_efi_random_seed>(BOOT_RANDOM_SEED_GUID)->size, 96U);
        calls = machine.firmware.calls;
    }

    // From the first question about Secure Boot to the first one about the final map, the core can
    // do without every answer. So it can wherever the firmware only measures or tidies up.
    bool may_end_the_boot(size_t index) const {
        static const std::set<std::string> never_fatal{
            "HashLogExtendEvent", "MapPcrToMrIndex", "LocateProtocol", "LocateHandleBuffer",
            "GetLocation",        "Pci.Read",        "Pci.Write",      "DisconnectController",
            "OutputString",       "GetRNG",          "FreePool",       "Close"};
        const auto first = std::ranges::find(calls, "GetVariable");
        const auto last = std::find(first, calls.end(), "GetMemoryMap");
        const auto call = calls.begin() + index;
        return (call < first || call >= last) && !never_fatal.contains(*call);
    }

    std::vector<std::string> calls;
};

void fail_each_call(sim::form form, equipment kind) {
    const healthy_boot healthy(form, kind);
    std::set<std::string> ends;
    for (size_t index = 0; index < healthy.calls.size(); ++index) {
        for (const efi_status status : {efi_status::device_error, efi_status::not_found}) {
            SCOPED_TRACE(testing::Message()
                         << "call " << index << ", " << healthy.calls[index] << ", " << status);
            equipped_machine machine(form, kind);
            const outcome end = machine.boot_failing(index + 1, status);
            machine.expect_sound_end(end);
            EXPECT_TRUE(end == outcome::entered_core || healthy.may_end_the_boot(index));
            ends.insert(end == outcome::entered_core   ? "core"
                        : machine.firmware.exit_status ? "exit"
                                                       : "halt");
        }
    }
    EXPECT_THAT(ends, testing::ElementsAre("core", "exit", "halt"));
    testing::Test::RecordProperty("calls", static_cast<int>(healthy.calls.size()));
}

SUITE_FOR_BOTH_FORMS(EachCallFails);

TEST_P(EachCallFails, WithAnOfferedInitrdAndATpm) {
    fail_each_call(GetParam(), equipment::offered_initrd);
}

TEST_P(EachCallFails, WithInitrdFilesALongMapAndAStaleKey) {
    fail_each_call(GetParam(), equipment::initrd_files);
}

}  // namespace
