/*
 * Boots kernel images in an emulator through the 32-bit and 64-bit entry points and checks what
 * the started core reports. A test describes a guest, then either boots it straight through or
 * starts it stopped in the debugger. In the second case it runs to chosen symbols, inspects
 * registers or interferes, and detaches before collecting the report. Symbol addresses depend on
 * progress: before the image has copied itself they are relative to the load address, afterwards
 * to the address that moved_address_of works out.
 */
#include <cstdlib>
#include <optional>

#include <gmock/gmock.h>

#include "core/crc32.h"
#include "formats/setup_data.h"
#include "rigs/emulator.h"
#include "rigs/passed_params.h"
#include "runner/image_file.h"
#include "support/elf_file.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;

// With nokaslr the core's address follows from the load address alone, so tests can expect exact
// values.
const std::string fixed_placement = "earlyprintk=ttyS0,115200 nokaslr";

// Where a routine of the image runs once the image has moved.
u64 moved_address_of(const guest& machine, std::string_view symbol) {
    // Valid only for stops after the copy. Code that runs earlier is still at the load address
    // plus the symbol's offset.
    return image_file(machine.image).copy_base_for(machine.protocol.image_address) +
           elf_file(read_file(built::image_symbols)).address_of_symbol(symbol);
}

TEST(ProtocolRoad, ReachesTheCoreFromWhereverItIsLoaded) {
    // The core lands at the load address rounded up to 2 MiB, but no lower than 16 MiB: 1 MiB
    // gives 16 MiB, 33 MiB gives 34 MiB, and 64 MiB stays. In the fourth row the parameters and
    // the command line each straddle a 2 MiB boundary, so mapping only the large page where they
    // begin would not be enough.
    struct {
        road entry;
        u64 image, params, cmdline, core;
        const char* memory = "512M";
    } cases[] = {
        {road::protocol32, 1 * MiB, 0x90000, 0x91000, 16 * MiB},
        {road::protocol32, 33 * MiB, 0x90000, 0x91000, 34 * MiB},
        {road::protocol64, 1 * MiB, 0x90000, 0x91000, 16 * MiB},
        {road::protocol64, 64 * MiB, 2 * MiB - 0x800, 6 * MiB - 8, 64 * MiB},
        {road::protocol64, 5 * GiB, 6 * GiB, 4 * GiB + 0x123, 5 * GiB, "6G"},
    };
    for (const auto& [entry, image, params, cmdline, core, memory] : cases) {
        const guest machine{
            .entry = entry,
            .cmdline = fixed_placement,
            .initrd = noise(100'000),
            .memory = memory,
            .protocol = {.image_address = image,
                         .params_address = params,
                         .cmdline_address = cmdline},
        };
        emulator vm(machine, emulator::start::stopped_in_debugger);
        // Taken before the image has run, so that the final report can be compared with what the
        // loader really passed.
        const boot_params given = run_to_image_entry(vm, machine);
        vm.debug().detach();
        const core_report report = vm.finish();
        SCOPED_TRACE(report);
        ASSERT_TRUE(report.succeeded());
        EXPECT_THAT(unexplained_changes(given, report), IsEmpty());
        EXPECT_EQ(report["physical base"].number(), core);
        EXPECT_EQ(report["virtual base"].number(), kernel_link_address);
        EXPECT_EQ(report["boot_params"].number(), params);
        EXPECT_EQ(report["command line"].text, machine.cmdline);
        EXPECT_EQ(report["initrd"].field("crc"), crc32_of(machine.initrd));
        EXPECT_EQ(report["interrupts"].text, "off");
        EXPECT_EQ(report["interrupt table limit"].number(), 0U);
    }
}

TEST(ProtocolRoad, TidiesUpAfterACarelessLoader) {
    constexpr u64 interrupt_and_direction_flags = bit(9) | bit(10);
    constexpr u64 alignment_check_flag = bit(18);
    constexpr u64 pae_and_mce = bit(5) | bit(6);
    // A nonzero sentinel tells the kernel that the loader did not clear the fields it does not
    // know. The high half of the command line's address is one of those: if 0xdead survived, the
    // pointer would lead far outside memory and the command line check below would fail.
    const auto copy_whole_sector = [](boot_params& params) {
        params.sentinel = 0xff;
        params.ext_cmd_line_ptr = 0xdead;
    };
    const elf_file symbols(read_file(built::image_symbols));

    for (const auto& [entry, first_call] : {std::pair{road::protocol32, "install_idt32"},
                                            std::pair{road::protocol64, "install_early_idt"}}) {
        SCOPED_TRACE(first_call);
        const guest machine{.entry = entry, .protocol = {.adjust = copy_whole_sector}};
        emulator vm(machine, emulator::start::stopped_in_debugger);
        const boot_params given = run_to_image_entry(vm, machine);
        debugger& cpu = vm.debug();
        // This stop comes before the move, hence the load address. The alignment check flag is
        // tested only at the later stop.
        cpu.run_to(machine.protocol.image_address + symbols.address_of_symbol(first_call));
        EXPECT_EQ(cpu.read(guest_register::eflags) & interrupt_and_direction_flags, 0U);
        cpu.run_to(moved_address_of(machine, "decompressor_main"));
        EXPECT_EQ(cpu.read(guest_register::eflags) &
                      (interrupt_and_direction_flags | alignment_check_flag),
                  0U);
        // Compared as a whole, so any further bit left set in CR4 fails too.
        EXPECT_EQ(cpu.read(guest_register::cr4), pae_and_mce);
        cpu.detach();

        const core_report report = vm.finish();
        ASSERT_TRUE(report.succeeded()) << report;
        EXPECT_EQ(report["command line"].text, machine.cmdline);
        EXPECT_THAT(unexplained_changes(given, report), IsEmpty()) << report;
    }
}

TEST(ProtocolRoad, MapsTheOutputOnDemandAboveFourGiB) {
    const guest machine{.entry = road::protocol64,
                        .cmdline = fixed_placement,
                        .memory = "6G",
                        .protocol = {.image_address = 5 * GiB}};
    emulator vm(machine, emulator::start::stopped_in_debugger);
    // Passing this point first keeps earlier page faults from being mistaken for one caused by
    // unpacking.
    vm.debug().run_to(moved_address_of(machine, "ZSTD_decompressDCtx"));
    vm.debug().run_to(moved_address_of(machine, "handle_boot_page_fault"));
    // CR2 holds the faulting address. Rounding it down accepts a first touch anywhere in the
    // output's first large page.
    EXPECT_EQ(align_down(vm.debug().read(guest_register::cr2), large_page_size), 5 * GiB);
    vm.debug().detach();

    const core_report report = vm.finish();
    EXPECT_TRUE(report.succeeded()) << report;
}

TEST(ProtocolRoad, FollowsSetupDataThatTheLoaderDidNotMap) {
    constexpr u64 node_address = 4 * GiB;
    byte_vector node;
    // The length counts only the payload, not this header, and the checksum expected below
    // likewise covers just the 100 bytes. That relies on noise(100) giving the same bytes on every
    // call.
    overlay(node, 0, bytes_of(setup_data{.type = setup_type_pci_rom, .len = 100}));
    append(node, noise(100));

    // On the 32-bit road, this takes an entry that the early tables must have left empty.
    for (const road entry : {road::protocol32, road::protocol64}) {
        // Limiting the RAM below 4 GiB to 256 MiB makes the rest begin at 4 GiB, which is where
        // the node lies.
        const core_report report = boot({
            .entry = entry,
            .qemu_options = {"-machine", "max-ram-below-4g=256M"},
            .protocol = {.blobs = {{node_address, node}},
                         .adjust =
                             [](boot_params& params) { params.hdr.setup_data = node_address; }},
        });
        ASSERT_TRUE(report.succeeded()) << report;
        EXPECT_EQ(report["setup_data"].field("crc"), crc32_of(noise(100)));
    }
}

TEST(ProtocolRoad, HandsOverWithThePagingLevelsWanted) {
    struct {
        road entry;
        const char* cpu;
        bool entered_with_five;
        const char* option;
        u64 levels;
        // Changing the number of levels requires leaving long mode, which code above 4 GiB cannot
        // do in place. The rows at 5 GiB combine such a change with such an address.
        u64 image = 1 * MiB;
    } cases[] = {
        {road::protocol32, "qemu64", false, "", 4},
        {road::protocol32, "max", false, "", 5},
        {road::protocol32, "max", false, " no5lvl", 4},
        {road::protocol64, "max", false, "", 5, 5 * GiB},
        {road::protocol64, "max", true, "", 5},
        {road::protocol64, "max", true, " no5lvl", 4, 5 * GiB},
    };
    for (const auto& [entry, cpu, five_levels, option, levels, image] : cases) {
        // maps_own_tables comes out true only for the last row, which enters with five levels and
        // must end with four.
        guest machine{.entry = entry,
                      .memory = "6G",
                      .cpu = cpu,
                      .protocol = {.image_address = image,
                                   .five_levels = five_levels,
                                   .maps_own_tables = five_levels && levels == 4}};
        // Appended to the default command line, hence the leading space in the options.
        machine.cmdline += option;
        const core_report report = boot(machine);
        ASSERT_TRUE(report.succeeded()) << report;
        EXPECT_EQ(report["paging levels"].number(), levels) << report;
    }
}

TEST(ProtocolRoad, HaltsInSilenceOnAnUnsuitableProcessor) {
    const elf_file symbols(read_file(built::image_symbols));
    for (const char* cpu : {"qemu64,-sse2", "qemu64,-lm"}) {
        const guest machine{.entry = road::protocol32, .cpu = cpu};
        emulator vm(machine, emulator::start::stopped_in_debugger);
        vm.debug().run_to(machine.protocol.image_address +
                          symbols.address_of_symbol("unsuitable_processor"));
        EXPECT_EQ(vm.log(), "") << cpu;
    }
}

// Steps through the routine, on a processor whose MSR reads as `misc_enable` in its high half.
// Returns the high half that was written back.
std::optional<u64> misc_enable_written(const std::string& model, u64 misc_enable) {
    const byte_vector rdmsr{0x0f, 0x32};
    const byte_vector wrmsr{0x0f, 0x30};
    constexpr u8 ret = 0xc3;

    const guest machine{.entry = road::protocol32, .cpu = "qemu64,vendor=GenuineIntel," + model};
    emulator vm(machine, emulator::start::stopped_in_debugger);
    debugger& cpu = vm.debug();
    cpu.run_to(machine.protocol.image_address +
               elf_file(read_file(built::image_symbols)).address_of_symbol("allow_no_execute"));
    // The instruction is read before it is stepped over, because the step moves RIP. The first RET
    // met ends the loop, so the routine must not call anything that returns before the write.
    for (;;) {
        const byte_vector code = cpu.read_memory(cpu.read(guest_register::rip), 2);
        if (code[0] == ret)
            return std::nullopt;
        if (code == wrmsr) {
            // RCX selects the MSR. The value is taken before WRMSR executes.
            EXPECT_EQ(cpu.read(guest_register::rcx), 0x1a0U);
            return cpu.read(guest_register::rdx);
        }
        cpu.step();
        // Must follow the step, since RDMSR itself overwrites RDX.
        if (code == rdmsr)
            cpu.write(guest_register::rdx, misc_enable);
    }
}

TEST(ProtocolRoad, UncoversNoExecuteOnIntelProcessorsThatCanHideIt) {
    // Bit 34 of the MSR hides no-execute, which is bit 2 of the high half: 0x44 must become 0x40,
    // with the other bit kept. Model 12 of family 6 is just below the first one handled, and 0x40
    // has nothing to clear, so neither causes a write.
    struct {
        const char* model;
        u64 misc_enable;
        std::optional<u64> written;
    } cases[] = {
        {"family=6,model=12", 0x44, std::nullopt}, {"family=6,model=13", 0x44, 0x40},
        {"family=6,model=26", 0x44, 0x40},         {"family=15,model=0", 0x44, 0x40},
        {"family=15,model=0", 0x40, std::nullopt},
    };
    for (const auto& [model, misc_enable, written] : cases)
        EXPECT_EQ(misc_enable_written(model, misc_enable), written) << model;
}

TEST(ProtocolRoad, ShowsADamagedPayloadOnBothConsoles) {
    struct {
        bool damage_checksum;
        std::string message;
    } cases[] = {
        {false, "Input is not in the ZSTD format (wrong magic bytes)"},
        {true, "ZSTD-compressed data is corrupt"},
    };
    for (const auto& [damage_checksum, message] : cases) {
        image_file image(built::kernel_image);
        // Flipping a bit of byte 0 breaks the magic number that opens the frame. The other
        // position is the byte just before the payload's last four.
        image.payload()[damage_checksum ? image.payload().size() - 5 : 0] ^= 1;
        // Declared before the emulator, so the image file outlives the machine that uses it.
        const scratch_folder folder;
        const guest machine{.entry = road::protocol32,
                            .image = write_file(folder / "damaged", image.bytes)};

        emulator vm(machine, emulator::start::stopped_in_debugger);
        vm.debug().run_to(moved_address_of(machine, "_ZN7machine12halt_foreverEv"));
        const std::string expected = "\n\n" + message + "\n\n -- System halted";
        vm.wait_for(expected);
        EXPECT_THAT(vm.screen_text(), HasSubstr(expected));
    }
}

TEST(ProtocolRoad, CountsNmisDuringUnpacking) {
    const guest machine{.entry = road::protocol32};
    emulator vm(machine, emulator::start::stopped_in_debugger);
    // A processor holds only one further NMI pending, so two sent at a single stop could merge.
    // Letting the guest run between them makes each count.
    for (const char* routine : {"ZSTD_decompressDCtx", "ZSTD_decompressBlock_internal"}) {
        vm.debug().run_to(moved_address_of(machine, routine));
        vm.monitor("nmi");
    }
    vm.debug().detach();

    const core_report report = vm.finish();
    EXPECT_TRUE(report.succeeded()) << report;
    EXPECT_THAT(report.log, HasSubstr("Spurious early NMIs ignored: 2\n"));
}

// TMPDIR for the length of a scope.
class scratch_folders_in {
public:
    explicit scratch_folders_in(const path& folder) {
        // Copied, because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TMPDIR"))
            old_.emplace(old);
        setenv("TMPDIR", folder.c_str(), 1);
    }
    scratch_folders_in(const scratch_folders_in&) = delete;
    ~scratch_folders_in() {
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    // Empty when TMPDIR was not set, in which case the destructor removes the variable instead of
    // leaving it blank.
    std::optional<std::string> old_;
};

// A socket's name in the file system holds little more than a hundred bytes, and TMPDIR may be
// longer than that.
TEST(ProtocolRoad, BootsUnderTheDebuggerFromAScratchFolderOfAnyDepth) {
    const scratch_folder outer;
    // 200 characters exceed the limit by themselves, wherever the outer folder is.
    const path deep = outer / std::string(200, 'd');
    std::filesystem::create_directory(deep);
    // Set after the outer folder exists and before the emulator starts. Destruction runs in
    // reverse, so TMPDIR is restored only once the emulator is gone.
    const scratch_folders_in setting(deep);

    const guest machine{.entry = road::protocol64};
    emulator vm(machine, emulator::start::stopped_in_debugger);
    vm.debug().run_to(moved_address_of(machine, "decompressor_main"));
    // An answer here shows that the monitor can be reached while the debugger holds the guest.
    EXPECT_THAT(vm.monitor("info status"), HasSubstr("paused"));
    vm.debug().detach();
    EXPECT_TRUE(vm.finish().succeeded());
}

}  // namespace
