/*
 * Boots the image from its real-mode entry in an emulator and checks what it does up to and in the
 * core. A watched_boot is stopped at the setup entry, with registers and BSS already spoilt. A
 * test may then change header fields, memory or registers, run to symbols of the setup program or
 * to the 32-bit entry, and compare what it finds there. Detaching the debugger lets the guest run
 * on by itself, so whatever needs a stopped guest has to come before run_to_end or run_to_menu.
 */
#include <fstream>

#include <gmock/gmock.h>

#include "core/crc32.h"
#include "machine/bios_call.h"
#include "machine/real_mode.h"
#include "rigs/emulator.h"
#include "rigs/impolite_bios.h"
#include "rigs/passed_params.h"
#include "runner/bios_road.h"
#include "runner/image_file.h"
#include "support/elf_file.h"
#include "support/hex.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;
using enum guest_register;

constexpr u64 code32_start = 1 * MiB;
// The header lies inside boot_params, and its jump field is the first instruction of the setup
// program that a loader runs.
constexpr u64 setup_entry = qemu_setup_address + offsetof(boot_params, hdr.jump);
constexpr u64 interrupt_flag = bit(9);
constexpr u64 direction_flag = bit(10);
constexpr u32 disk_signature = 0x4e657672;

// The result is an offset from the start of the setup segment. Callers add qemu_setup_address to
// get a physical address.
u64 setup_offset_of(std::string_view symbol) {
    return elf_file(read_file(built::setup_symbols)).address_of_symbol(symbol);
}

guest with_options(const std::string& options) {
    return {.cmdline = "earlyprintk=ttyS0,115200 " + options};
}

// An MBR keeps the disk signature at 0x1b8 and the mark 0xaa55 in its last two bytes, at 0x1fe.
// The 8 MiB make 16384 sectors of 512 bytes, the number that the core's report is compared with.
command_line disk_options(const scratch_folder& folder) {
    byte_vector disk(8 * MiB);
    overlay(disk, 0x1b8, bytes_of(disk_signature));
    overlay(disk, 0x1fe, bytes_of(u16{0xaa55}));
    return {"-drive", "format=raw,file=" + write_file(folder / "disk", disk).string()};
}

struct screen_size {
    int width;
    int height;

    bool operator==(const screen_size&) const = default;
};

// An impolite BIOS returns from its calls with, among other things, the direction flag set.
enum class bios_manners { impolite, polite };

// A guest on the BIOS road, under the debugger, that a slovenly loader has brought to the entry.
struct watched_boot : emulator {
    // The mess is made only at the setup entry, when the loader has finished, so that nothing
    // overwrites it before the program starts. The BIOS is told of the setup program by its
    // real-mode segment, hence the division.
    explicit watched_boot(const guest& machine, bios_manners manners = bios_manners::impolite)
        : emulator(machine, start::stopped_in_debugger) {
        debug().run_to(setup_entry);
        leave_a_mess();
        if (manners == bios_manners::impolite)
            make_bios_impolite(debug(), qemu_setup_address / paragraph_size);
    }

    // A loader owes the program no more than DS and a stack.
    void leave_a_mess() {
        for (const guest_register segment : {es, fs, gs})
            debug().write(segment, 0x4000);
        for (const guest_register general : {rax, rbx, rcx, rdx, rsi, rdi, rbp})
            debug().write(general, 0xdeadbeef);
        // With this flag set, string instructions run downwards in memory until the program clears
        // it.
        debug().write(eflags, debug().read(eflags) | direction_flag);

        // Noise in place of zeros brings out a variable that is used before the program has
        // cleared its BSS.
        const u64 bss = setup_offset_of("setup_bss_start");
        debug().write_memory(qemu_setup_address + bss,
                             noise(setup_offset_of("setup_bss_end") - bss));
    }

    // Takes the linker's name, so C++ functions have to be given in their mangled form.
    void run_to(std::string_view setup_symbol) {
        debug().run_to(qemu_setup_address + setup_offset_of(setup_symbol));
    }

    // From the first instruction of a routine.
    void run_to_return() {
        // On the first instruction nothing has been pushed yet, so the top of the stack is the
        // return address: four bytes, relative to the setup segment. The stack has to be in that
        // same segment for the sum to hold.
        const byte_vector top =
            debug().read_memory(qemu_setup_address + debug().read(rsp), sizeof(u32));
        debug().run_to(qemu_setup_address + load<u32>(top.data()));
    }

    // Stops at the 32-bit entry.
    boot_params run_to_hand_over() {
        // The 32-bit boot protocol passes the address of boot_params in ESI.
        debug().run_to(code32_start);
        return load<boot_params>(read_physical(debug().read(rsi), sizeof(boot_params)).data());
    }

    core_report run_to_end() {
        debug().detach();
        return finish();
    }

    // Acts as the loader would have, just before the entry.
    template <typename T>
    void poke(u64 setup_offset, T value) {
        // The type of the value decides how many bytes are written, so callers must pass one of
        // exactly the field's width.
        debug().write_memory(qemu_setup_address + setup_offset, bytes_of(value));
    }

    // What the emulated monitor shows, in pixels.
    screen_size picture_size() {
        const scratch_folder folder;
        monitor("screendump " + (folder / "screen").string());
        // The screen dump is a PPM file, which starts with its format, width and height as text.
        // If it cannot be opened the size stays 0 by 0, which matches no expected picture.
        std::string format;
        screen_size size{};
        std::ifstream(folder / "screen") >> format >> size.width >> size.height;
        return size;
    }

    // Keys that come before the menu waits for them would be thrown away.
    void run_to_menu() {
        run_to("_Z19read_key_or_timeoutv");
        debug().detach();
    }

    void press(std::initializer_list<std::string> keys) {
        // The 10 is how long the key is held, in milliseconds.
        for (const std::string& key : keys)
            monitor("sendkey " + key + " 10");
    }

    // A stopped guest takes no key presses, so these go straight into the BIOS's buffer.
    void type_ahead(std::string_view keys) {
        // The BIOS keeps head and tail of its key queue at 0x41a and 0x41c, as offsets from 0x400,
        // and the keys themselves from 0x41e in 16 slots of two bytes. One slot stays free to tell
        // full from empty, so at most 15 keys fit. Ten keys move the tail from 0x1e to 0x32.
        constexpr u64 data_area = 0x400;
        constexpr u64 head_and_tail = data_area + 0x1a;
        constexpr u16 buffer = 0x1e;
        u16 tail = buffer;
        // The character goes in the low byte. The high byte, for the scan code, stays 0.
        for (const u16 key : keys) {
            debug().write_memory(data_area + tail, bytes_of(key));
            tail += sizeof key;
        }
        // Setting the head back to the first slot drops what was waiting before. Until the tail is
        // written the new keys do not count.
        debug().write_memory(head_and_tail, bytes_of(std::array{buffer, tail}));
    }
};

TEST(BiosRoad, ReachesTheCoreWithTheMachineDescribed) {
    const scratch_folder folder;
    guest machine = with_options("debug");
    machine.initrd = noise(100'000);
    machine.qemu_options = disk_options(folder);
    watched_boot vm(machine);
    const boot_params given = vm.run_to_hand_over();
    const core_report report = vm.run_to_end();
    SCOPED_TRACE(report);

    ASSERT_TRUE(report.succeeded());
    EXPECT_THAT(unexplained_changes(given, report), testing::IsEmpty());
    EXPECT_THAT(report.log, StartsWith("early console in setup code\n"
                                       "Probing EDD (edd=off to disable)... ok\n"));
    EXPECT_EQ(report["command line"].text, machine.cmdline);
    EXPECT_EQ(report["initrd"].field("crc"), crc32_of(machine.initrd));
    EXPECT_EQ(report["bios disk"].text, "drive 0x80 sectors 16384 of 512");
    EXPECT_EQ(report["mbr signature"].number(), disk_signature);
    EXPECT_THAT(report["text screen"].text, StartsWith("mode 3 columns 80 rows 25"));

    // Only RAM entries add to the sum, which may lie between 511 and 512 MiB. That leaves room for
    // what the firmware keeps for itself.
    u64 ram = 0;
    for (const report_line& entry : report.all("e820"))
        ram += entry.field("type") == static_cast<u32>(e820_type::ram) ? entry.field("size") : 0;
    EXPECT_NEAR(ram, 511.5 * MiB, 0.5 * MiB);
}

TEST(BiosRoad, HandsOverInFlatProtectedMode) {
    watched_boot vm({});
    const boot_params params = vm.run_to_hand_over();
    debugger& cpu = vm.debug();

    // The boot protocol prescribes these selectors, 0x10 for flat code and 0x18 for flat data.
    EXPECT_EQ(cpu.read(cs), 0x10U);
    for (const guest_register segment : {ds, es, fs, gs, ss})
        EXPECT_EQ(cpu.read(segment), 0x18U);
    for (const guest_register cleared : {rbx, rcx, rdx, rbp, rdi})
        EXPECT_EQ(cpu.read(cleared), 0U);
    // The stack is still the one in the setup segment, but the pointer now has to be a linear
    // address instead of an offset.
    EXPECT_EQ(align_down(cpu.read(rsp), 64 * KiB), qemu_setup_address);
    EXPECT_FALSE(cpu.read(eflags) & interrupt_flag);
    const std::string state = vm.monitor("info registers");
    EXPECT_THAT(state, HasSubstr("A20=1"));
    // The limit 0x67 is that of the smallest 32-bit task state segment, 104 bytes.
    EXPECT_THAT(state, HasSubstr("TR =0020 00001000 00000067"));
    EXPECT_THAT(state, HasSubstr("IDT=     00000000 00000000"));

    EXPECT_EQ(params.sentinel, 0);
    EXPECT_EQ(params.hdr.vid_mode, vid_mode_normal);
    // The field counts KiB, so 511 * KiB means 511 MiB, the memory above the first MiB.
    EXPECT_NEAR(params.alt_mem_k, 511 * KiB, 256);
    EXPECT_EQ(params.screen_info.orig_video_isVGA, 1);
}

TEST(BiosRoad, OpensAGateThatTheLoaderLeftShutAndCallsItsHook) {
    // in $0x92, %al; and $~2, %al; out %al, $0x92; cli; xor %ebx, %ebx; lret
    constexpr u8 hook[] = {0xe4, 0x92, 0x24, 0xfd, 0xe6, 0x92, 0xfa, 0x66, 0x31, 0xdb, 0xcb};
    watched_boot vm({});
    vm.debug().write_memory(0x80010, hook);
    // A far pointer with the segment in its upper half: 0x8000:0x0010 is 0x80000 + 0x10, where the
    // hook was just written.
    vm.poke(offsetof(boot_params, hdr.realmode_swtch), u32{0x8000'0010});

    // The gate found shut here shows that the hook has run, since it clears the A20 bit of port
    // 0x92. That the core is reached afterwards shows that the gate was opened again.
    vm.run_to("_Z13open_a20_gatev");
    EXPECT_THAT(vm.monitor("info registers"), HasSubstr("A20=0"));
    const core_report report = vm.run_to_end();
    EXPECT_TRUE(report.succeeded()) << report;
}

TEST(BiosRoad, KeepsItsRegistersAcrossABiosCall) {
    watched_boot vm({});
    // Of the flags only these two are compared, as arithmetic inside the routine may change the
    // others.
    const auto registers = [&] {
        std::vector<u64> values{vm.debug().read(eflags) & (interrupt_flag | direction_flag)};
        for (const guest_register kept : {rbx, rsi, rdi, rbp, ds, es, fs, gs})
            values.push_back(vm.debug().read(kept));
        return values;
    };
    vm.run_to("bios_call");
    const auto before = registers();
    const u64 stack = vm.debug().read(rsp);
    // RCX holds the offset of the reply frame on entry. It has to be read now, because the routine
    // need not preserve it.
    const u64 reply = qemu_setup_address + vm.debug().read(rcx);
    vm.run_to_return();

    const byte_vector frame = vm.debug().read_memory(reply, sizeof(bios_reg_frame));
    // Without a direction flag in the reply, the comparison below would pass even if bios_call
    // restored nothing.
    ASSERT_TRUE(load<bios_reg_frame>(frame.data()).eflags & direction_flag) << "a polite BIOS";
    EXPECT_EQ(registers(), before);
    // The return takes its four-byte address off the stack.
    EXPECT_EQ(vm.debug().read(rsp), stack + sizeof(u32));
}

// A processor faults at an offset beyond a segment's 64 KiB. The emulator does not look.
TEST(BiosRoad, ReachesAboveOneMebibyteWithinASegment) {
    watched_boot vm({});
    u64 address = 0;
    // Follows the reads one by one until the first at or above 1 MiB, which ends the test.
    while (address < 1 * MiB) {
        vm.run_to("_ZN7machine19read_physical_dwordEj");
        address = vm.debug().read(rax);
        vm.run_to_return();
        // FS is looked at after the return, when the routine has loaded it. The four bytes must
        // end within the segment, so the offset may be 65532 at most. For address 0x100000,
        // segment 0xffff would leave an offset of 0x10.
        EXPECT_LE(address - vm.debug().read(fs) * paragraph_size, 64 * KiB - sizeof(u32));
    }
}

TEST(BiosRoad, FindsItsStackWhateverTheLoaderGave) {
    const u64 program_end = setup_offset_of("setup_bss_end");
    // A stack in the program's own segment is kept and rounded down to four bytes: 0xd003 becomes
    // 0xd000, and 0 wraps to 0xfffc. Otherwise 0x400 bytes are put above the heap's end: 0xc002
    // gives 0xc402, rounded to 0xc400, while 0xfe00 would pass 64 KiB and gives 0xfffc. With no
    // heap offered, they follow the program itself.
    struct {
        bool same_segment;
        u16 sp, heap_end_ptr;
        u64 top;
    } cases[] = {
        {true, 0xd003, 0xc000, 0xd000},         {true, 0, 0xc000, 0xfffc},
        {false, 0x100, 0xc002, 0xc400},         {false, 0x100, 0xfe00, 0xfffc},
        {false, 0x100, 0, program_end + 0x400},
    };
    for (const auto& [same_segment, sp, heap_end_ptr, top] : cases) {
        watched_boot vm({});
        // The upper half is rubbish on purpose, as only SP counts in real mode.
        vm.debug().write(rsp, 0xdead0000 + sp);
        if (!same_segment)
            vm.debug().write(ss, 0x7000);
        vm.poke(offsetof(boot_params, hdr.heap_end_ptr), heap_end_ptr);
        // Writing loaded_high alone clears the flag that declares heap_end_ptr valid.
        if (heap_end_ptr == 0)
            vm.poke(offsetof(boot_params, hdr.loadflags), loadflag::loaded_high);

        vm.run_to("setup_main");
        // The call to setup_main has pushed a four-byte return address.
        EXPECT_EQ(vm.debug().read(rsp), top - sizeof(u32));
        ASSERT_EQ(vm.debug().read(es), vm.debug().read(ds));
        ASSERT_FALSE(vm.debug().read(eflags) & direction_flag);
        const core_report report = vm.run_to_end();
        EXPECT_TRUE(report.succeeded()) << report;
        EXPECT_EQ(report.log_has("WARNING: Ancient bootloader"), heap_end_ptr == 0) << report;
    }
}

// The run takes in the disk probe, which goes deepest, the menu, its scan and a graphics mode.
TEST(BiosRoad, GetsByWithItsSmallestStack) {
    constexpr s64 smallest_stack = 1 * KiB;
    constexpr s64 left_for_the_bios = 256;
    constexpr u64 stack_top = 0xfff0;
    const byte_vector paint(smallest_stack, 0xa5);
    const u64 stack_bottom = qemu_setup_address + stack_top - paint.size();

    const scratch_folder folder;
    guest machine = with_options("vga=ask");
    machine.qemu_options = disk_options(folder);
    watched_boot vm(machine);
    // SS is left alone, so the program keeps this stack and grows down into the paint.
    vm.debug().write(rsp, stack_top);
    vm.debug().write_memory(stack_bottom, paint);
    vm.run_to("_Z19read_key_or_timeoutv");
    // The first Enter opens the menu, "scan" looks for further modes, and 317 chooses the graphics
    // mode.
    vm.type_ahead("\rscan\r317\r");
    const boot_params params = vm.run_to_hand_over();
    // These two show that the disk was probed and the menu's choice was set, so that the stack was
    // measured on the intended path.
    EXPECT_EQ(params.edd_mbr_sig_buf_entries, 1);
    EXPECT_EQ(params.hdr.vid_mode, 0x317);

    const byte_vector stack = vm.read_physical(stack_bottom, paint.size());
    // The lowest byte that lost its paint marks the deepest use. If that is byte 300 of 1024, then
    // 724 were used, and up to 768 are allowed.
    const auto used = stack.end() - std::ranges::mismatch(stack, paint).in1;
    RecordProperty("stack_used", used);
    EXPECT_LE(used, smallest_stack - left_for_the_bios);
}

TEST(BiosRoad, RefusesAnUnsuitableProcessor) {
    struct {
        const char* cpu;
        std::string reason;
    } cases[] = {
        {"qemu32", "This kernel requires an x86-64 CPU, but only detected an i686 CPU.\n"},
        {"qemu64,vendor=GenuineIntel,-sse2",
         "This kernel requires the following features not present on the CPU:\nsse2 \n"},
        {"qemu64,-sse2",
         "This kernel requires the following features not present on the CPU:\nsse2 \n"},
    };
    for (const auto& [cpu, reason] : cases) {
        watched_boot vm({.cpu = cpu});
        vm.run_to("_ZN7machine12halt_foreverEv");
        const std::string verdict =
            "Unable to boot - please use a kernel appropriate for your CPU.\n";
        // The text is compared whole, so a further complaint in front of the verdict would fail
        // too.
        EXPECT_EQ(vm.wait_for(verdict), reason + verdict);
        EXPECT_THAT(vm.screen_text(), HasSubstr(verdict));
    }
}

TEST(BiosRoad, StopsWhenTheSetupAreaIsLoadedShort) {
    // The field does not count the boot sector. If the signature were in sector 20, counting from
    // 0, the value would be 19 and sectors 0 to 19 would be loaded, just short of it.
    const u8 all_but_the_signature = setup_offset_of("setup_signature") / sector_size - 1;
    for (const u8 sectors : {u8{4}, all_but_the_signature}) {
        image_file image(built::kernel_image);
        image.bytes[offsetof(boot_params, hdr.setup_sects)] = sectors;
        const scratch_folder folder;
        // This message cannot go through bios_call, which may be among what is missing.
        watched_boot vm({.image = write_file(folder / "short", image.bytes)}, bios_manners::polite);
        vm.run_to("halt_after_short_load");
        EXPECT_THAT(vm.screen_text(), HasSubstr("No setup signature found...\n"));
    }
}

TEST(BiosVideo, SetsAndDescribesTextModes) {
    // The scan lines are rows times font height, as in 28 * 14 = 392 or 34 * 14 = 476. The width
    // is 720 because each of the 80 columns is nine pixels wide.
    struct {
        const char* request;
        u8 rows, font_height;
        int scan_lines;
    } cases[] = {
        {"ext", 50, 8, 400},     {"0x0f03", 28, 14, 392}, {"0x0f05", 30, 16, 480},
        {"0x0f06", 34, 14, 476}, {"0x3c50", 60, 8, 480},  {"0x8001", 50, 8, 400},
    };
    for (const auto& [request, rows, font_height, scan_lines] : cases) {
        SCOPED_TRACE(request);
        watched_boot vm(with_options(std::string("vga=") + request));
        const screen_info screen = vm.run_to_hand_over().screen_info;
        EXPECT_EQ(screen.orig_video_cols, 80);
        EXPECT_EQ(screen.orig_video_lines, rows);
        EXPECT_EQ(screen.orig_video_points, font_height);
        EXPECT_EQ(screen.flags, 0) << "the cursor is hidden";
        EXPECT_EQ(vm.picture_size(), (screen_size{720, scan_lines}));
        EXPECT_THAT(vm.screen_text(80, screen.orig_y), testing::EndsWith("to disable)... ok\n"));

        const core_report report = vm.run_to_end();
        EXPECT_TRUE(report.succeeded()) << report;
        EXPECT_EQ(report["text screen"].field("rows"), rows);
    }
}

// A loader that hid the cursor leaves the BIOS's record of its shape so. A mode set shows it again.
TEST(BiosVideo, TellsWhetherTheLoaderLeftTheCursorHidden) {
    constexpr u64 cursor_shape_record = 0x460;
    constexpr u16 cursor_off = 0x2000;
    // Bit 13 of the record is the one that hides the cursor. Asking for "ext" sets a mode and so
    // clears it, while 0x0f04 keeps the current mode and with it the hidden cursor.
    for (const auto& [request, hidden] : {std::pair{"ext", 0}, {"0x0f04", 1}}) {
        SCOPED_TRACE(request);
        watched_boot vm(with_options(std::string("vga=") + request));
        vm.debug().write_memory(cursor_shape_record, bytes_of(cursor_off));
        EXPECT_EQ(vm.run_to_hand_over().screen_info.flags, hidden);
        EXPECT_TRUE(vm.run_to_end().succeeded());
    }
}

TEST(BiosVideo, SetsAndDescribesAGraphicsMode) {
    watched_boot vm(with_options("vga=0x317"));
    const boot_params params = vm.run_to_hand_over();
    const screen_info& screen = params.screen_info;
    EXPECT_EQ(vm.picture_size(), (screen_size{1024, 768}));
    // The frame buffer's address must be that of the graphics card's own memory on the PCI bus.
    EXPECT_THAT(vm.monitor("info pci"),
                HasSubstr("prefetchable memory at " + hex(screen.lfb_base)));
    EXPECT_EQ(screen.orig_video_isVGA, 0x23);
    // The size is given in units of 64 KiB, so 16 MiB appear as 256.
    EXPECT_EQ(screen.lfb_size, 16 * MiB / (64 * KiB));
    // Sizes and positions of a 16-bit pixel: five bits of red from bit 11, six of green from bit
    // 5, five of blue from bit 0.
    EXPECT_THAT((std::array{screen.red_size, screen.red_pos, screen.green_size, screen.green_pos,
                            screen.blue_size, screen.blue_pos}),
                testing::ElementsAre(5, 11, 6, 5, 5, 0));
    // An EDID block starts with this fixed pattern of eight bytes.
    EXPECT_EQ(load<u64>(params.edid_info.bytes), 0x00ffffffffffff00U);

    const core_report report = vm.run_to_end();
    EXPECT_TRUE(report.succeeded()) << report;
    EXPECT_EQ(report["vesa mode"].text,
              "width 1024 height 768 depth 16 at " + hex(screen.lfb_base) + " line 2048");
}

TEST(BiosVideo, OffersTheMenuAfterAnUnknownMode) {
    const std::string prompt = "to scan for additional modes: ";
    watched_boot vm(with_options("vga=0x17e"));
    vm.run_to_menu();
    vm.wait_for("Undefined video mode number: 17e\nPress <ENTER> to see video modes available, "
                "<SPACE> to continue, or wait 30 sec\n");

    vm.press({"ret"});
    const std::string table = vm.wait_for(prompt);
    EXPECT_THAT(table, HasSubstr("0 F00   80x25      VGA   1 F01   80x50      VGA   2 F02 "));
    EXPECT_THAT(table, HasSubstr(" 317 1024x768x16  VESA  "));

    vm.press({"s", "c", "a", "n", "ret"});
    // The second table equals the first, so the scan must neither lose a mode nor list one twice.
    EXPECT_EQ(vm.wait_for(prompt), "scan\n" + table);

    // The 7 is taken back, which leaves entry 1, the mode F01 with 80x50. If backspace did
    // nothing, the choice would read 71.
    vm.press({"7", "backspace", "1", "ret"});
    const core_report report = vm.finish();
    EXPECT_TRUE(report.succeeded()) << report;
    EXPECT_EQ(report["text screen"].field("rows"), 50U);
}

}  // namespace
