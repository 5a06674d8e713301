#include "firmware_stub/initrd.h"
#include "firmware_stub/options.h"
#include "host/firmware_stub/both_forms.h"
#include "rigs/firmware/storage.h"

namespace {

using namespace std::literals;
using sim::bytes;
using sim::device_node;
using sim::joined;
using sim::pattern;
using testing::IsEmpty;

struct initrd_machine {
    explicit initrd_machine(sim::form form = sim::form::bits64) : firmware(form) {
        firmware.device_paths[other_device] = device_node(1, 1);
    }

    efi_status load(std::u16string_view options, u64 soft_limit = 0x7fffffff) {
        firmware.set_load_options(options);
        const efi_status status = firmware.status_of([&] {
            return load_initrd_image(firmware.loaded_image, {soft_limit, all_ones}, &table);
        });
        EXPECT_EQ(disk.open_count() + other_disk.open_count(), 0U);
        EXPECT_EQ(firmware.memory.pages.size(), table ? 1U : 0U);
        EXPECT_EQ(
            firmware.table<nevra_efi_initrd>(make_guid("5568e427-68fc-4f3d-ac74-ca555231cc68")),
            table);
        return status;
    }

    bytes loaded(std::u16string_view options, u64 soft_limit = 0x7fffffff) {
        EXPECT_EQ(load(options, soft_limit), efi_status::success);
        return table ? sim::bytes_at(table->base, table->size) : bytes{};
    }

    // Makes "Other" the path of something on the other disk.
    void name_on_other_disk(const bytes& node) {
        parser.paths[u"Other"] = joined({device_node(1, 1), node});
    }

    sim::firmware firmware;
    u64 other_device = firmware.new_handle();
    sim::volume disk{firmware, firmware.boot_device};
    sim::volume other_disk{firmware, other_device};
    sim::path_parser parser{firmware};
    const nevra_efi_initrd* table = nullptr;
};

SUITE_FOR_BOTH_FORMS(Initrd);

TEST_P(Initrd, AnOfferedOneGoesBeforeFilesAndIgnoresTheSoftLimit) {
    initrd_machine machine(GetParam());
    sim::offer_initrd(machine.firmware, pattern(5000));
    EXPECT_EQ(machine.loaded(u"initrd=a", 4 * MiB), pattern(5000));
    EXPECT_GT(machine.table->base, 4 * MiB);
    EXPECT_THAT(machine.disk.names_opened, IsEmpty());
}

TEST_P(Initrd, FilesAreJoinedAndMoveOnlyWhenTheyNeedAnotherPage) {
    initrd_machine machine(GetParam());
    machine.disk.files = {
        {u"boot\\a", {pattern(10, 1)}}, {u"b", {pattern(3000, 2)}}, {u"empty", {}}};
    machine.other_disk.files[u"\\c"] = {pattern(2000, 3)};
    machine.name_on_other_disk(device_node(4, 4, sim::bytes_of_units(u"/c")));
    machine.disk.longest_read = 700;

    EXPECT_EQ(machine.loaded(u"initrd=empty initrd=/\\boot/a\nxinitrd=b\0initrd=Other"sv, 4 * MiB),
              joined({pattern(10, 1), pattern(3000, 2), pattern(2000, 3)}));
    EXPECT_EQ(machine.firmware.count_of("AllocatePages"), 2U);
    EXPECT_LT(machine.table->base, 4 * MiB);
}

TEST(InitrdFiles, AreReadInChunksAndMayPassTheSoftLimit) {
    for (const bool nochunk : {false, true}) {
        initrd_machine machine;
        stub_opt_nochunk = nochunk;
        machine.disk.files[u"a"] = {bytes(2 * MiB + 1, 7)};
        EXPECT_EQ(machine.loaded(u"initrd=a", 2 * MiB).size(), 2 * MiB + 1);
        EXPECT_EQ(machine.disk.read_requests,
                  (nochunk ? std::vector{2 * MiB + 1} : std::vector{MiB, MiB, u64{1}}));
    }
}

TEST(InitrdFiles, LongNamesAreCutAndTerminated) {
    initrd_machine machine;
    const std::u16string longest(255, u'n');
    machine.disk.files = {{longest, {pattern(1, 1)}}, {u"a", {pattern(1, 2)}}};
    machine.other_disk.files[longest] = {pattern(1, 3)};
    machine.name_on_other_disk(device_node(4, 4, sim::bytes_of_units(longest + longest)));
    EXPECT_EQ(machine.loaded(u"initrd=" + longest + u"initrd=a initrd=Other"),
              joined({pattern(1, 1), pattern(1, 2), pattern(1, 3)}));
}

TEST(InitrdFiles, NoneIsNoFailure) {
    const std::function<void(initrd_machine&)> cases[] = {
        [](auto& machine) { machine.disk.files[u"a"] = {}; },
        [](auto& machine) { machine.firmware.fail("HandleProtocol", efi_status::unsupported); },
        [](auto& machine) {
            stub_opt_noinitrd = true;
            sim::offer_initrd(machine.firmware, pattern(1));
        },
    };
    for (const auto& prepare : cases) {
        initrd_machine machine;
        prepare(machine);
        EXPECT_THAT(machine.loaded(u"initrd=a initrd="), IsEmpty());
        EXPECT_EQ(machine.table, nullptr);
    }
}

TEST_P(Initrd, AFailedFileFreesThoseBeforeItAndSaysWhy) {
    using enum efi_status;
    const auto failing = [](const char* call) {
        return [call](initrd_machine& machine) { machine.firmware.fail(call, device_error, 1); };
    };
    const auto claiming = [](u64 size) {
        return
            [size](initrd_machine& machine) { machine.other_disk.files[u"b"].claimed_size = size; };
    };
    const auto naming = [](const bytes& node) {
        return [node](initrd_machine& machine) { machine.name_on_other_disk(node); };
    };
    const std::string no_memory = error_line("Failed to allocate memory for files");
    struct {
        std::function<void(initrd_machine&)> prepare;
        efi_status status;
        std::string message;
    } cases[] = {
        {failing("OpenVolume"), device_error, error_line("Failed to open volume")},
        {failing("Open"), device_error, error_line("Failed to open file: b")},
        {failing("GetInfo"), device_error, error_line("Failed to get file info")},
        {failing("AllocatePages"), device_error, no_memory},
        {failing("Read"), device_error, error_line("Failed to read file")},
        {claiming(5001), load_error, error_line("Failed to read file")},
        {claiming(all_ones), out_of_resources, no_memory},
        {claiming(all_ones - 100), out_of_resources, no_memory},
        {naming(device_node(3, 0x12)), load_error,
         warning_line("Unexpected device path node type: (3, 12)")},
        {naming({4, 4, 3, 0}), load_error, ""},
    };
    for (const auto& [prepare, status, message] : cases) {
        initrd_machine machine(GetParam());
        machine.disk.files[u"a"] = {pattern(10)};
        machine.other_disk.files[u"b"] = {pattern(5000)};
        machine.name_on_other_disk(device_node(4, 4, {'b', 0, 0, 0}));
        prepare(machine);
        EXPECT_EQ(machine.load(u"initrd=a initrd=Other"), status) << message;
        EXPECT_THAT(machine.firmware.console,
                    testing::StartsWith(message + "EFI stub: ERROR: Failed to load initrd: 0x8"));
    }
}

}  // namespace
