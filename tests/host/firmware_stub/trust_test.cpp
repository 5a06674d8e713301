// Measurements, the event log, the seed and Secure Boot.

#include "firmware_stub/event_log.h"
#include "firmware_stub/measurement.h"
#include "firmware_stub/random.h"
#include "firmware_stub/secure_boot.h"
#include "formats/stub_tables.h"
#include "host/firmware_stub/both_forms.h"
#include "rigs/firmware/measurement.h"
#include "rigs/firmware/protocols.h"
#include "rigs/firmware/storage.h"

namespace {

using sim::agile_event;
using sim::agile_header;
using sim::bytes;
using sim::joined;
using sim::pattern;
using kind = sim::measurer::kind;

SUITE_FOR_BOTH_FORMS(Measurement);

// The fixed part takes 4 + 4 + 2 + 4 * 4 = 26 bytes, and 14 is the length of the header within it:
// 4 + 2 + 4 + 4. The length counts the terminator, so a description of 12 characters gives 13 and
// a total of 39.
bytes tagged_record(u32 index, u32 id, const std::string& description) {
    const u32 length = description.size() + 1;
    bytes head;
    sim::append_bytes<u32[2]>(head, {26 + length, 14});
    sim::append_bytes<u16>(head, 1);
    sim::append_bytes<u32[4]>(head, {index, 6, id, length});
    return joined({head, sim::bytes_at(address_of(description.c_str()), length)});
}

// The options are measured as the firmware holds them, including what follows the newline and
// never reaches the command line. They come before the initrd. efi=debug also raises the log
// level, so that messages hidden at the default level can be checked.
TEST_P(Measurement, CoversTheRawLoadOptionsAndTheInitrd) {
    for (const kind which : {kind::tpm, kind::confidential}) {
        sim::firmware firmware(GetParam());
        sim::measurer measurer(firmware, which);
        firmware.set_load_options(u"efi=debug\nunseen");
        sim::offer_initrd(firmware, pattern(5000));
        ASSERT_EQ(firmware.boot(), sim::outcome::entered_core);

        // The confidential protocol has registers of its own, so the record carries the mapped
        // number, while the console names PCR 9 for both kinds.
        const u32 index = which == kind::tpm ? 9 : sim::measurer::register_for(9);
        EXPECT_THAT(
            measurer.measurements,
            testing::ElementsAre(
                testing::FieldsAre(sim::bytes_of_units(u"efi=debug\nunseen"),
                                   tagged_record(index, 0x8f3b22ed, "LOADED_IMAGE::LoadOptions")),
                testing::FieldsAre(pattern(5000),
                                   tagged_record(index, 0x8f3b22ec, "Nevra initrd"))));
        EXPECT_THAT(firmware.console, testing::HasSubstr("Measured initrd data into PCR 9\n"));
    }
}

TEST(TaggedBlob, WarnsOfEachFailure) {
    // The confidential kind is used because mapping the register is a step that a TPM does not
    // have. Whichever call fails, its status is both returned and printed.
    for (const char* call : {"MapPcrToMrIndex", "AllocatePool", "HashLogExtendEvent"}) {
        sim::firmware firmware;
        sim::measurer measurer(firmware, kind::confidential);
        firmware.fail(call, efi_status::device_error);
        EXPECT_EQ(firmware.status_of(
                      [] { return tpm_log_tagged_blob(MiB, 1, tagged_event::load_options); }),
                  efi_status::device_error);
        EXPECT_EQ(firmware.console,
                  warning_line("Failed to measure data for event 1: 0x8000000000000007"));
    }
}

// An old-style log is copied by event size alone, and its final events are not counted. An agile
// log needs a header with the known signature; otherwise only that first event is copied. An event
// whose digests do not fit the header ends the copy as well. The final count is taken as a signed
// 32-bit number: 0x80000000 counts as none, 0x100000001 as one.
TEST_P(Measurement, TheEventLogIsCopiedAsFarAsItCanBeUnderstood) {
    const bytes event = agile_event(7);
    const bytes old_event = sim::old_style_event(1, pattern(9));
    const u32 one_event = event.size();
    struct {
        kind which;
        u8 format;
        std::vector<bytes> events;
        size_t events_copied;
        u64 final_count;
        u32 final_size;
    } cases[] = {
        {kind::tpm, 2, {agile_header(), agile_event(1), event}, 3, 2, 2 * one_event},
        {kind::confidential, 2, {agile_header(), event}, 2, 9, 3 * one_event},
        {kind::tpm, 1, {old_event, old_event}, 2, 2, 0},
        {kind::tpm, 2, {}, 0, 0, 0},
        {kind::tpm, 2, {agile_header("Spec ID Event02"), event}, 1, 2, 0},
        {kind::tpm, 2, {agile_header(), agile_event(1, 6, {4})}, 1, 0x80000000, 0},
        {kind::tpm, 2, {agile_header(), agile_event(1, 6, {4, 12})}, 1, 0x100000001, one_event},
    };
    for (const auto& test : cases) {
        sim::firmware firmware(GetParam());
        sim::measurer measurer(firmware, test.which);
        measurer.logs[test.format] = test.events;
        // Four events are installed whatever the count says, and the last is empty. A claimed
        // count of 9 therefore yields the size of three events, because sizing stops at the empty
        // one.
        measurer.install_final_events(test.final_count, {event, event, event, agile_event(0, 0)});
        firmware.run(install_event_log_table);

        const bytes log = joined({test.events.begin(), test.events.begin() + test.events_copied});
        bytes head;
        sim::append_bytes<u32[2]>(head, {static_cast<u32>(log.size()), test.final_size});
        const u64 table =
            address_of(firmware.table<u8>(make_guid("b7799cb0-eca2-4943-9667-1fae07b747fa")));
        // The lookup demands that the table starts a pool block of its own, and the block's size
        // lets the comparison cover every allocated byte: 4 + 4 + 1 of header, the log directly
        // after it, and three zero bytes at the end.
        const auto [size, type] = firmware.memory.pool.at(table);
        EXPECT_EQ(sim::bytes_at(table, size), joined({head, {test.format}, log, {0, 0, 0}}))
            << "case " << &test - cases;
        EXPECT_EQ(type, memory_type::acpi_reclaim);
    }
}

TEST_P(Measurement, MemoryOverwriteIsRequestedOnlyWhereItExists) {
    sim::firmware firmware(GetParam());
    firmware.run(request_memory_overwrite);
    // Firmware without the variable does not support the request, so the stub must not create it.
    EXPECT_TRUE(firmware.variables.empty());

    sim::variable& control = firmware.variables[u"MemoryOverwriteRequestControl"];
    control = {make_guid("e20939be-32d4-41be-a150-897f85d49829"), {0x10}};
    firmware.run(request_memory_overwrite);
    // The old value 0x10 is replaced outright and not merged with the request bit.
    EXPECT_EQ(control.value, bytes{1});
    EXPECT_EQ(control.attributes, 7U);
}

constexpr efi_guid seed_guid = make_guid("1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b");

// With 64 bytes in the variable, and a loader's table.
struct seed_machine {
    // The variable and the previous table get different patterns, so that a joined seed shows
    // which source each part came from. The table is a 32-bit size followed by that many bytes.
    seed_machine(sim::form form, u32 previous_size) : firmware(form) {
        firmware.variables[u"RandomSeed"] = {seed_guid, pattern(64, 1)};
        previous = firmware.memory.allocate_pool(memory_type::acpi_reclaim, 4 + previous_size);
        *pointer_to<u32>(previous) = previous_size;
        std::ranges::copy(pattern(previous_size, 2), pointer_to<u8>(previous + 4));
        firmware.install_table(seed_guid, previous);
    }

    // The table is looked up again after the run, because the stub may have replaced the loader's
    // one or left it installed.
    bytes seed_after_install() {
        firmware.run(install_seed_table);
        const auto* table = firmware.table<nevra_efi_random_seed>(seed_guid);
        EXPECT_EQ(firmware.memory.pool.at(address_of(table)).type, memory_type::acpi_reclaim);
        return sim::bytes_at(address_of(table) + 4, table->size);
    }

    sim::firmware firmware;
    u64 previous;
};

SUITE_FOR_BOTH_FORMS(Seed);

// A previous table of up to 512 bytes is appended to the new seed and its block freed. One of 513
// is neither used nor freed. The raw algorithm is asked for first, and the default one only if raw
// is not offered.
TEST_P(Seed, JoinsTheGeneratorTheVariableAndASmallPreviousTable) {
    for (const u32 previous_size : {512, 513}) {
        seed_machine machine(GetParam(), previous_size);
        sim::random_source random(machine.firmware);
        random.has_raw = previous_size == 512;
        const bool taken_over = previous_size == 512;

        EXPECT_EQ(machine.seed_after_install(),
                  joined({random.output, pattern(64, 1), pattern(taken_over ? 512 : 0, 2)}));
        EXPECT_EQ(random.asked_for_raw,
                  (random.has_raw ? std::vector{true} : std::vector{true, false}));
        // The variable is deleted once read, so that no later boot uses the same seed again.
        EXPECT_TRUE(machine.firmware.variables.empty());
        EXPECT_EQ(machine.firmware.memory.pool.contains(machine.previous), !taken_over);
    }
}

// A variable that cannot be deleted is left out, since its seed would come back at the next boot.
// If nothing new is gained, or the new table cannot be allocated or installed, the loader's table
// stays in place. Having neither a generator nor a variable is no failure and prints nothing.
TEST_P(Seed, LeavesOutWhatFailsAndKeepsThePreviousTableWithNothingNew) {
    const std::string retaining = "EFI stub: WARNING: Retaining bootloader-supplied seed only";
    const std::string no_seed =
        warning_line("Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable") + retaining;
    struct {
        std::vector<const char*> failing;
        bytes before_previous;
        std::string console;
    } cases[] = {
        {{"GetRNG"}, pattern(64, 1)},
        {{"SetVariable"}, pattern(32, 9)},
        {{"GetRNG", "SetVariable"}, {}, no_seed},
        {{"InstallConfigurationTable"}, {}, no_seed},
        {{"AllocatePool"}, {}, warning_line("Failed to allocate memory for RNG seed.") + retaining},
        {{"LocateProtocol", "GetVariable"}, {}},
    };
    for (const auto& [failing, before_previous, console] : cases) {
        SCOPED_TRACE(failing.back());
        seed_machine machine(GetParam(), 8);
        sim::random_source random(machine.firmware);
        for (const char* call : failing)
            machine.firmware.fail(call, efi_status::device_error);
        EXPECT_EQ(machine.seed_after_install(), joined({before_previous, pattern(8, 2)}));
        EXPECT_EQ(machine.firmware.console, console);
        // A device error is not taken for a missing algorithm, so there is no second attempt with
        // the default one.
        EXPECT_LE(machine.firmware.count_of("GetRNG"), 1U);

        // Nothing of an undeleted variable lingers in the table's spare room.
        const auto& [address, block] = *machine.firmware.memory.pool.rbegin();
        // The block is sized before it is known which sources succeed. With the variable left out,
        // 4 + 32 + 8 = 44 bytes are used, and the rest may hold only zeros or the simulator's
        // filler.
        const u64 used = 4 + before_previous.size() + 8;
        EXPECT_THAT(sim::bytes_at(address + used, block.size - used),
                    testing::Each(testing::AnyOf(0, sim::firmware_memory::rubbish)));
    }
}

TEST_P(Seed, AVariableThatGrowsBetweenTheReadsOverrunsNothing) {
    seed_machine machine(GetParam(), 0);
    sim::random_source random(machine.firmware);
    machine.firmware.interfere = [&](const std::string& name) {
        // The generator runs after the variable's size was asked for and before its data is read.
        // The buffer then has room for 64 bytes, not 4000, so the read fails and only the
        // generator's output remains.
        if (name == "GetRNG")
            machine.firmware.variables[u"RandomSeed"].value = pattern(4000);
        return std::nullopt;
    };
    EXPECT_EQ(machine.seed_after_install(), random.output);
}

TEST_P(Seed, AVariableThatTurnsOutEmptyLeavesThePreviousTableAlone) {
    seed_machine machine(GetParam(), 8);
    machine.firmware.interfere = [&](const std::string& name) {
        if (name == "AllocatePool")
            machine.firmware.variables[u"RandomSeed"].value.clear();
        return std::nullopt;
    };
    EXPECT_EQ(machine.seed_after_install(), pattern(8, 2));
    // The block allocated for the new seed has been freed again, which leaves the loader's table
    // as the only one.
    EXPECT_EQ(machine.firmware.memory.pool.size(), 1U);
    EXPECT_THAT(machine.firmware.console, testing::HasSubstr("Failed to obtain seed"));
}

SUITE_FOR_BOTH_FORMS(SecureBoot);

TEST_P(SecureBoot, FollowsTheThreeVariables) {
    // Mode 3 needs a nonzero SecureBoot byte, and a SetupMode of 1 turns it into 2. A missing
    // SecureBoot means 2, but one of two bytes cannot be read as a flag and gives 1 with an error.
    // MokSBStateRT lowers the mode to 2 only with the value 1 and without the non-volatile
    // attribute: 6 is obeyed, 7 is ignored.
    struct {
        bytes secure_boot, setup_mode, owner_state;
        u32 owner_attributes;
        int mode;
    } cases[] = {
        {{}, {0}, {}, 0, 2},   {{1, 1}, {0}, {}, 0, 1}, {{0}, {0}, {}, 0, 2},
        {{1}, {1}, {}, 0, 2},  {{2}, {2}, {}, 0, 3},    {{1}, {}, {}, 0, 3},
        {{1}, {0}, {1}, 6, 2}, {{1}, {0}, {1}, 7, 3},   {{1}, {0}, {2}, 6, 3},
    };
    const efi_guid global = make_guid("8be4df61-93ca-11d2-aa0d-00e098032b8c");
    for (const auto& test : cases) {
        sim::firmware firmware(GetParam());
        firmware.variables = {{u"SecureBoot", {global, test.secure_boot}},
                              {u"SetupMode", {global, test.setup_mode}},
                              {u"MokSBStateRT",
                               {make_guid("605dab50-e046-4300-abb6-3dd810dd8b23"), test.owner_state,
                                test.owner_attributes}}};
        // An empty value in the table of cases stands for a variable that does not exist.
        std::erase_if(firmware.variables,
                      [](const auto& named) { return named.second.value.empty(); });
        firmware.run(
            [&] { EXPECT_EQ(secure_boot_state(), test.mode) << "case " << &test - cases; });
        EXPECT_EQ(firmware.console,
                  test.mode == 1 ? error_line("Could not determine UEFI Secure Boot status.") : "");
    }
}

}  // namespace
