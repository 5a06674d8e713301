#include <gmock/gmock.h>

#include "base/memory.h"
#include "common/cpu_probe.h"
#include "rigs/simulated_bios.h"
#include "rigs/simulated_devices.h"
#include "setup/main.h"
#include "setup/params.h"
#include "setup/video/cards.h"

namespace {

constexpr u32 setup_base = sim::bios_machine::setup_segment * paragraph_size;

struct whole_pc : sim::bios_machine {
    explicit whole_pc(std::string_view cmdline) : bios_machine(cmdline) {
        sim::pc.cpuid = {{cpuid_standard_max, {1}},
                         {cpuid_standard_features, {.edx = ~0U}},
                         {cpuid_extended_max, {cpuid_extended_features}},
                         {cpuid_extended_features, {.edx = ~0U}}};
    }

    void boot() { ASSERT_EQ(sim::run(setup_main), sim::outcome::entered_core) << screen; }

    sim::video_bios video{*this, sim::video_bios::kind::vga};
    sim::uart serial{0x2f8};
};

TEST(SetupMain, AsksTheBiosAndHandsItsAnswersOver) {
    whole_pc machine("debug earlyprintk=ttyS1,57600");
    u16 target_mode = 0;
    machine.on(bios_system, 0xec00, [&](bios_reg_frame& frame) { target_mode = frame.bx; });
    machine.on(bios_keyboard, 0x0200, [](bios_reg_frame& frame) { frame.al = 0x40; });
    u16 typematic = 0xffff;
    machine.on(bios_keyboard, 0x0305, [&](bios_reg_frame& frame) { typematic = frame.bx; });
    machine.on(bios_system, 0xe980, [](bios_reg_frame& frame) {
        frame.eax = frame.edx;
        frame.ebx = 1;
        frame.ecx = 2;
        frame.edx = 3;
    });
    machine.boot();

    EXPECT_EQ(machine.serial.sent,
              "early console in setup code\r\nProbing EDD (edd=off to disable)... ok\r\n");
    EXPECT_EQ(machine.serial.text(), machine.screen);
    EXPECT_EQ(machine.serial.divisor, 2);
    EXPECT_EQ(target_mode, 2);
    EXPECT_EQ(machine.calls_of(bios_keyboard, 0x0305), 1);
    EXPECT_EQ(typematic, 0) << "the shortest delay, 250 ms, and the fastest rate, 30 a second";

    EXPECT_EQ(machine.entered_at, 1 * MiB);
    const auto& params = *static_cast<boot_params*>(machine.object_at(machine.entered_with));
    EXPECT_EQ(params.kbd_status, 0x40);
    EXPECT_THAT((load<std::array<u32, 4>>(&params.ist_info)),
                testing::ElementsAre(0x47534943, 1, 2, 3));
}

TEST(SetupMain, ReadsTheCommandLineWhereRealModeCanReachIt) {
    const std::string unread = "early console in setup code\n";
    const std::string read = "Probing EDD (edd=off to disable)... ok\n";
    struct {
        u32 pointer;
        u16 old_magic, old_offset;
        u32 address;
        std::string screen;
    } cases[] = {
        {0xfffff, 0xa33f, 0x7000, 0xfffff, read},
        {0x100000, 0, 0, 0x100000, unread},
        {0, 0xa33f, 0x7fff, setup_base + 0x7fff, read},
        {0, 0xa33f, 0x8000, 0x98000, read},
        {0, 0xa33e, 0x8000, 0, unread},
    };
    for (const auto& [pointer, old_magic, old_offset, address, screen] : cases) {
        whole_pc machine("");
        machine.header.cmd_line_ptr = pointer;
        store(pointer_to(setup_base + 0x20), std::array{old_magic, old_offset});
        sim::write_physical(address, "console=uart,io,0x2f8,0");
        machine.boot();
        EXPECT_EQ(u32{setup_params.hdr.cmd_line_ptr}, address);
        EXPECT_EQ(machine.screen, screen);
        EXPECT_EQ(machine.serial.divisor, screen == read ? 115200 / 9600 : 0);
    }
}

TEST(SetupMain, KeepsWithinTheHeapThatItWasGiven) {
    constexpr u16 start = sim::bios_machine::program_end;
    struct {
        bool has_heap;
        u16 heap_end_ptr, stack_pointer;
        size_t vesa_modes;
        bool reads_sector;
    } cases[] = {
        {true, 0xe000, 0xfff0, 3, true},
        {false, 0xe000, 0xfff0, 0, false},
        {true, 0x1000, 0xfff0, 0, false},
        {true, start - 0x200 + 23, 0xfff0, 2, false},
        {true, 0xe000, start + 0x400 + 8, 1, true},
    };
    for (const auto& [has_heap, heap_end_ptr, stack_pointer, vesa_modes, reads_sector] : cases) {
        whole_pc machine("quiet");
        machine.header.loadflags = has_heap ? loadflag::can_use_heap : 0;
        machine.header.heap_end_ptr = heap_end_ptr;
        machine.stack_pointer = stack_pointer;
        const vbe_mode_info text{.attributes = 0x05, .width = 132, .height = 25};
        machine.video.add_vesa({.version = 0x0102}, {{0x108, text}, {0x109, text}, {0x10a, text}});
        machine.boot();

        EXPECT_EQ(machine.screen,
                  has_heap ? ""
                           : "WARNING: Ancient bootloader, some functionality may be limited!\n");
        EXPECT_EQ(video_cards[1].offer.modes.size(), vesa_modes);
        EXPECT_EQ(machine.calls_of(bios_disk, 0x0201) != 0, reads_sector);
        const bool restored_screen = machine.calls_of(bios_video, 0x0200) != 0;
        EXPECT_EQ(restored_screen, vesa_modes == 3);
    }
}

}  // namespace
