/*
 * Runs the video setup code on a simulated PC and compares what it leaves behind: the mode number
 * handed on, the screen description, the printed menu, text memory and register writes. A test
 * builds a machine, adds modes or hooks BIOS functions by their AX value, and calls select(),
 * which plays the request and the keystrokes. Results are then read from the global setup
 * parameters, so they describe the latest run alone. For that reason each case builds its own
 * machine, and whatever it changes there has to come before select().
 */
#include <numeric>
#include <sstream>

#include <gmock/gmock.h>

#include "base/memory.h"
#include "common/vga.h"
#include "rigs/simulated_bios.h"
#include "setup/params.h"
#include "setup/video/modes.h"
#include "setup/video/select.h"

namespace {

using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::EndsWith;
using testing::HasSubstr;
using adapter = sim::video_bios::kind;

// 79 characters and a newline. Printed from column 10 of row 5, it puts 70 characters on that row
// and 9 on row 6, and the newline leaves the cursor at column 0 of row 7, which is where one of
// the cases below expects it.
const std::string invitation =
    "Press <ENTER> to see video modes available, <SPACE> to continue, or wait 30 sec\n";
const std::string heading = "Mode: Resolution:  Type: \n";
const std::string prompt = "Enter a video mode or \"scan\" to scan for additional modes: ";

const screen_info& described = setup_params.screen_info;

struct display_pc : sim::bios_machine {
    explicit display_pc(adapter kind = adapter::vga) : video(*this, kind) {}

    // Returns the mode number that is handed on.
    u16 select(u16 request, std::string_view typed = "", std::string_view before = "") {
        // The request and both key queues have to be in place before the program starts. `typed`
        // answers the prompts, while `before` holds keys pressed ahead of them, which must be
        // thrown away and not taken as an answer.
        header.vid_mode = request;
        keys.assign(typed.begin(), typed.end());
        typed_ahead.assign(before.begin(), before.end());
        start_program();
        select_video_mode();
        // Left-over input fails the run: the keys typed ahead must have been drained and each key
        // of `typed` read, so a case that types more than the program asks for is noticed.
        EXPECT_THAT(typed_ahead, testing::IsEmpty());
        EXPECT_THAT(keys, testing::IsEmpty());
        return setup_params.hdr.vid_mode;
    }

    sim::video_bios video;
};

// The CRTC, whose registers all start out as `starts_as`. It records each write that reaches a
// register as data << 8 | index. Attached after the adapter, in place of its ports.
struct crtc_registers {
    // index_port selects a register and index_port + 1 reads or writes it. A test that runs in
    // mode 7 has to pass the monochrome port in place of the default.
    explicit crtc_registers(u8 starts_as = 0, u16 index_port = colour_crtc_port) {
        registers.fill(starts_as);
        sim::attach(
            index_port, 2,
            {.read = [=, this](u16 port) { return port == index_port ? index : registers[index]; },
             .write =
                 [=, this](u16 port, u8 value) {
                     // Selecting a register leaves no entry in `written`, only data does: index
                     // 0x11 followed by data 0x0c is recorded as the one word 0x0c11.
                     if (port == index_port) {
                         index = value;
                         return;
                     }
                     registers[index] = value;
                     written.push_back(value << 8 | index);
                 }});
    }
    // Both handlers hold this object's address, so a copy would have handlers that still work on
    // the first object. Deleting the copy also rules out a move.
    crtc_registers(const crtc_registers&) = delete;

    u8 index = 0;
    // As many as an 8-bit index can name, so that no index leads outside the array.
    std::array<u8, 256> registers;
    std::vector<u16> written;
};

// Many a BIOS also offers its teletype in graphics modes.
vbe_mode_info graphics_mode(u16 width, u16 height, u8 depth) {
    // The red layout {1, 2} is a decoy. A mode of 8 bits is expected to be described with the
    // palette's width at position 0, so a layout copied from the mode by mistake would show up in
    // the comparison. Tests clear single attribute bits to make a mode unusable.
    return {.attributes = 0x9f,
            .width = width,
            .height = height,
            .planes = 1,
            .bits_per_pixel = depth,
            .memory_model = vbe_memory_model::packed_pixel,
            .red = {1, 2}};
}

// Every field, unwritten ones included, so that a mismatch is named.
std::string fields_of(const screen_info& screen) {
    std::ostringstream out;
    // Widening to u64 prints byte fields as numbers, where a stream would print them as
    // characters, and takes the field by value, so that no reference is bound to a member of a
    // packed structure.
    const auto field = [&](const char* name, u64 value) {
        out << name << " " << std::hex << std::showbase << value << "\n";
    };
    field("orig_x", screen.orig_x);
    field("orig_y", screen.orig_y);
    field("ext_mem_k", screen.ext_mem_k);
    field("orig_video_page", screen.orig_video_page);
    field("orig_video_mode", screen.orig_video_mode);
    field("orig_video_cols", screen.orig_video_cols);
    field("flags", screen.flags);
    field("reserved1", screen.reserved1);
    field("orig_video_ega_bx", screen.orig_video_ega_bx);
    field("reserved2", screen.reserved2);
    field("orig_video_lines", screen.orig_video_lines);
    field("orig_video_isVGA", screen.orig_video_isVGA);
    field("orig_video_points", screen.orig_video_points);
    field("lfb_width", screen.lfb_width);
    field("lfb_height", screen.lfb_height);
    field("lfb_depth", screen.lfb_depth);
    field("lfb_base", screen.lfb_base);
    field("lfb_size", screen.lfb_size);
    field("reserved3", screen.reserved3);
    field("lfb_linelength", screen.lfb_linelength);
    field("red_size", screen.red_size);
    field("red_pos", screen.red_pos);
    field("green_size", screen.green_size);
    field("green_pos", screen.green_pos);
    field("blue_size", screen.blue_size);
    field("blue_pos", screen.blue_pos);
    field("rsvd_size", screen.rsvd_size);
    field("rsvd_pos", screen.rsvd_pos);
    field("vesapm_seg", screen.vesapm_seg);
    field("vesapm_off", screen.vesapm_off);
    field("pages", screen.pages);
    field("vesa_attributes", screen.vesa_attributes);
    field("capabilities", screen.capabilities);
    field("ext_lfb_base", screen.ext_lfb_base);
    field("reserved4", screen.reserved4);
    return out.str();
}

// A machine of each kind as a loader leaves it: some text, the cursor below it, and on the VGA
// modes of the vendor and of VESA, and a monitor that sends its EDID.
struct furnished_pc : display_pc {
    static constexpr u16 loaders_cursor = 0x050a;  // Row 5, column 10, below what it printed.

    explicit furnished_pc(adapter kind) : display_pc(kind) {
        if (kind == adapter::vga) {
            // The second starts with its cursor off, as some vendors' modes do.
            video.modes.insert({{0x14, {132, 30}}, {0x15, {80, 30, false, 0x2000}}});
            video.add_vesa({.version = 0x0200, .total_memory = 0x40},
                           {{0x101, frame_buffer_mode()}, {0x10c, text_mode_132x60()}});
            video.add_monitor(monitor);
            // The ES:DI returned here has to reappear as vesapm_seg and vesapm_off once a graphics
            // mode is set.
            on(bios_video, 0x4f0a, [](bios_reg_frame& frame) {
                frame.ax = vbe_success;
                frame.es = 0xc000;
                frame.di = 0x0040;
            });
        } else if (kind == adapter::ega) {
            video.modes.insert({0x14, {132, 25}});
        }
        u16* const cells = pointer_to<u16>(colour_text_memory);
        std::iota(cells, cells + 80 * 25, 0x1000);
        video.cursor() = loaders_cursor;
    }

    static vbe_mode_info frame_buffer_mode() {
        // Pitch, page count and address each come back in a field of their own: lfb_linelength,
        // pages and lfb_base.
        vbe_mode_info mode = graphics_mode(640, 480, 8);
        mode.bytes_per_scan_line = 640;
        mode.image_pages = 3;
        mode.frame_buffer = 0xe0000000;
        return mode;
    }

    static vbe_mode_info text_mode_132x60() {
        // The character height must reach orig_video_points. The mode number described for this
        // screen is still 3, since the switch goes by the VESA number.
        return {.attributes = 0x0f, .width = 132, .height = 60, .character_height = 8};
    }

    static edid_info monitor_block() {
        // The fixed eight bytes that open an EDID, followed by bytes that count up from 0x20.
        // Neighbours differ, so a shifted or shortened copy is caught, and none of the first ones
        // equals the 0x13 expected where no monitor answers.
        edid_info edid{{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00}};
        std::iota(edid.bytes + 8, std::end(edid.bytes), 0x20);
        return edid;
    }

    static inline const edid_info monitor = monitor_block();
};

// What the screen shows as text, as a person would read it off the machine.
struct text_on_screen {
    // The cases fill these by position: mode, page, columns, rows, font height, x, y. A `hidden`
    // that is left out is false.
    u8 mode;
    u8 page;
    u8 cols;
    u8 rows;
    u8 font_height;
    u8 x;
    u8 y;
    bool hidden;
};

// Fields that are not named here are zero, so comparing the whole structure also shows that
// nothing else was written. The BX expected after the EGA query is 0x0103 in mode 7 and 0x0003 in
// other modes; on a CGA it keeps the 0x0010 it was asked with.
screen_info description_of(adapter kind, const text_on_screen& text) {
    // What the EGA's BIOS and those after it tell of their memory and ports; a CGA's says nothing.
    const bool monochrome = text.mode == 7;
    const u16 ega_bx = kind == adapter::cga ? 0x0010 : register_pair(monochrome, 3);
    return {.orig_x = text.x,
            .orig_y = text.y,
            .orig_video_page = text.page,
            .orig_video_mode = text.mode,
            .orig_video_cols = text.cols,
            .flags = text.hidden,
            .orig_video_ega_bx = ega_bx,
            .orig_video_lines = text.rows,
            .orig_video_isVGA = kind == adapter::vga,
            .orig_video_points = text.font_height};
}

// Each case furnishes a machine, lets the loader's step change it, selects a mode and compares the
// complete description. When adding a case, give the screen as it is after the selection, not as
// the loader left it.
TEST(SetupVideo, TellsTheCoreWhatTheScreenShows) {
    using namespace mode_number;
    // What a loader may have done to the screen before the program starts.
    using loader_step = std::function<void(sim::video_bios&)>;
    // Bit 5 of the cursor's start line, the high byte, switches the cursor off. Setting a mode
    // brings it back, unless the mode itself starts without one.
    const loader_step cursor_off = [](sim::video_bios& video) { video.cursor_shape = 0x2000; };
    // Page 1 gets a cursor of its own at column 3 of row 2, yet the cases expect column 10 of row
    // 5: the position described is that of page 0, whichever page is shown.
    const loader_step on_page_1 = [](sim::video_bios& video) {
        video.page = 1;
        video.cursors[1] = 0x0203;
    };
    // The cursor is placed after the mode set, so that the expected position does not depend on
    // what the mode set does to it. For mode 0x83, which is mode 3 with the flag that keeps the
    // screen's contents, the description must say 3.
    const auto in_mode = [](u8 mode) {
        return [=](sim::video_bios& video) {
            video.set_mode(mode);
            video.cursor() = furnished_pc::loaders_cursor;
        };
    };
    // Loads the 8-line font without a mode set. The rows follow from the scan lines: 400 / 8 = 50
    // on the VGA, and 350 / 8 gives 43 on the EGA. The description has to take up the new count
    // though the mode number is unchanged.
    const loader_step small_font = [](sim::video_bios& video) {
        bios_reg_frame frame{.eax = 0x1112};
        video.pc.interrupt(bios_video, frame);
    };
    // A CGA's BIOS keeps no font height.
    constexpr u8 cga_font = 0;
    // 25 rows of 14 lines make the EGA's 350 scan lines, and 25 rows of 16 the VGA's 400.
    constexpr u8 ega_font = 14;
    constexpr u8 vga_font = 16;
    using enum adapter;

    const struct {
        const char* way;
        adapter kind;
        // A BIOS mode is asked for at 0x100 above its own number, as 0x114 for 0x14, and a VESA
        // mode at 0x200 above, as 0x30c for 0x10c. A size has the rows in the high byte: 0x3250 is
        // 0x32 = 50 rows by 0x50 = 80 columns.
        u16 request;
        std::string typed;
        loader_step loader;
        // Equal to the request unless that was `ask`, where it is the user's answer. The 9 typed
        // after a scan is a place in the menu: the VGA's own modes take 0 to 6 and the two VESA
        // modes 7 and 8, so 9 is BIOS mode 0x14.
        u16 handed_on;
        // After a mode chosen from the menu the cursor is expected back at the loader's position,
        // although the menu printed text beyond it. Only when the mode is kept does it stay where
        // the printing ended.
        text_on_screen shown;
        bool graphics = false;
    } cases[] = {
        // clang-format off
        {"kept", vga, current, "", {}, current, {3, 0, 80, 25, vga_font, 10, 5}},
        {"kept on page 1", vga, current, "", on_page_1, current, {3, 1, 80, 25, vga_font, 10, 5}},
        {"kept in mode 7", vga, current, "", in_mode(7), current, {7, 0, 80, 25, vga_font, 10, 5}},
        {"kept, set without clearing", vga, current, "", in_mode(0x83), current,
         {3, 0, 80, 25, vga_font, 10, 5}},
        {"kept at 50 rows", vga, current, "", small_font, current, {3, 0, 80, 50, 8, 10, 5}},
        {"kept, the cursor hidden", vga, current, "", cursor_off, current,
         {3, 0, 80, 25, vga_font, 10, 5, true}},
        {"normal, the cursor hidden before", vga, normal, "", cursor_off, normal,
         {3, 0, 80, 25, vga_font, 10, 5}},
        {"extended", vga, extended, "", {}, extended, {3, 0, 80, 50, 8, 10, 5}},
        {"43 rows", vga, text_80x43, "", {}, text_80x43, {3, 0, 80, 43, 8, 10, 5}},
        {"28 rows", vga, text_80x28, "", {}, text_80x28, {3, 0, 80, 28, 14, 10, 5}},
        {"30 rows", vga, text_80x30, "", {}, text_80x30, {3, 0, 80, 30, 16, 10, 5}},
        {"34 rows", vga, text_80x34, "", {}, text_80x34, {3, 0, 80, 34, 14, 10, 5}},
        {"60 rows", vga, text_80x60, "", {}, text_80x60, {3, 0, 80, 60, 8, 10, 5}},
        {"50 rows, recalculated", vga, recalculate_flag | text_small_font, "", {},
         recalculate_flag | text_small_font, {3, 0, 80, 50, 8, 10, 5}},
        {"by its size", vga, 0x3250, "", {}, 0x3250, {3, 0, 80, 50, 8, 10, 5}},
        {"from the menu", vga, ask, "\r2\r", {}, 2, {3, 0, 80, 43, 8, 10, 5}},
        // The invitation runs on from the loader's cursor, over the end of its row.
        {"kept from the menu", vga, ask, " ", {}, current, {3, 0, 80, 25, vga_font, 0, 7}},
        {"a BIOS mode from the scan", vga, ask, "\rscan\r9\r", {}, 9,
         {0x14, 0, 132, 30, vga_font, 10, 5}},
        {"a BIOS mode by number", vga, 0x114, "", {}, 0x114, {0x14, 0, 132, 30, vga_font, 10, 5}},
        {"a BIOS mode that hides the cursor", vga, 0x115, "", {}, 0x115,
         {0x15, 0, 80, 30, vga_font, 10, 5, true}},
        {"VESA text", vga, 0x30c, "", {}, 0x30c, {3, 0, 132, 60, 8, 10, 5}},
        // The text fields still describe the screen before.
        {"VESA graphics, the cursor hidden before", vga, 0x301, "", cursor_off, 0x301,
         {3, 0, 80, 25, vga_font, 10, 5, true}, true},

        {"kept", ega, current, "", {}, current, {3, 0, 80, 25, ega_font, 10, 5}},
        {"kept at 43 rows", ega, current, "", small_font, current, {3, 0, 80, 43, 8, 10, 5}},
        {"kept in mode 7", ega, current, "", in_mode(7), current, {7, 0, 80, 25, ega_font, 10, 5}},
        {"normal", ega, normal, "", {}, normal, {3, 0, 80, 25, ega_font, 10, 5}},
        {"extended", ega, extended, "", {}, extended, {3, 0, 80, 43, 8, 10, 5}},
        {"from the menu", ega, ask, "\r1\r", {}, 1, {3, 0, 80, 43, 8, 10, 5}},
        {"a BIOS mode by number", ega, 0x114, "", {}, 0x114, {0x14, 0, 132, 25, ega_font, 10, 5}},

        {"kept", cga, current, "", {}, current, {3, 0, 80, 25, cga_font, 10, 5}},
        {"kept on page 1", cga, current, "", on_page_1, current, {3, 1, 80, 25, cga_font, 10, 5}},
        {"normal, the cursor hidden before", cga, normal, "", cursor_off, normal,
         {3, 0, 80, 25, cga_font, 10, 5}},
        {"from the menu", cga, ask, "\r0\r", {}, 0, {3, 0, 80, 25, cga_font, 10, 5}},
        // clang-format on
    };
    for (const auto& [way, kind, request, typed, loader, handed_on, shown, graphics] : cases) {
        // Indexed by the value of the enumerator, so the names have to keep the order of
        // adapter::cga, ega and vga, counted from zero.
        constexpr const char* adapter_names[] = {"CGA", "EGA", "VGA"};
        SCOPED_TRACE(testing::Message() << way << " on the " << adapter_names[int(kind)]);
        furnished_pc pc(kind);
        // A case written with {} holds an empty std::function, and calling that would throw.
        if (loader)
            loader(pc.video);
        EXPECT_EQ(pc.select(request, typed), handed_on);

        screen_info expected = description_of(kind, shown);
        // A graphics mode adds the frame buffer to the description and leaves the text fields
        // alone. The expected numbers are those given in frame_buffer_mode() and to add_vesa():
        // lfb_size, for one, is the BIOS's total_memory of 0x40, passed on unscaled.
        if (graphics) {
            expected.orig_video_isVGA = 0x23;
            expected.lfb_width = 640;
            expected.lfb_height = 480;
            expected.lfb_depth = 8;
            expected.lfb_base = 0xe0000000;
            expected.lfb_size = 0x40;
            expected.lfb_linelength = 640;
            // Six bits is the width of the VGA's palette entries, which applies here because this
            // BIOS does not report that it can switch to eight. The positions stay zero, not the 2
            // that the mode gives for red.
            expected.red_size = expected.green_size = expected.blue_size = expected.rsvd_size = 6;
            expected.vesapm_seg = 0xc000;
            expected.vesapm_off = 0x0040;
            expected.pages = 3;
            expected.vesa_attributes = 0x9f;
        }
        EXPECT_EQ(fields_of(described), fields_of(expected));

        // Only the VGA machine has a monitor. On the others the block must hold 0x13 in every
        // byte.
        edid_info filler;
        std::ranges::fill(filler.bytes, 0x13);
        const edid_info& edid = kind == adapter::vga ? furnished_pc::monitor : filler;
        EXPECT_THAT(setup_params.edid_info.bytes, ElementsAreArray(edid.bytes));
    }
}

// Takes the last entry of each adapter's menu, which shows that the entry is both listed and
// usable. The screen is compared as a whole, so an extra mode, a changed order or a stray message
// fails the test.
TEST(SetupVideo, OffersWhatTheAdapterHas) {
    struct {
        adapter kind;
        std::string table;
        int rows_of_last;
        u16 ega_bx;
    } cases[] = {
        {adapter::cga, "0 F00   80x25      CGA/MDA/HGC\n", 25, 0x0010},
        {adapter::ega, "0 F00   80x25      EGA   \n1 F01   80x43      EGA   \n", 43, 0x0003},
    };
    for (const auto& [kind, table, rows_of_last, ega_bx] : cases) {
        display_pc pc(kind);
        const std::string last = kind == adapter::cga ? "0" : "1";
        pc.select(mode_number::ask, "\r" + last + "\r");
        // The prompt echoes the digit, and Enter ends the line.
        EXPECT_EQ(pc.screen, invitation + heading + table + prompt + last + "\n");
        EXPECT_EQ(described.orig_video_lines, rows_of_last);
        EXPECT_EQ(described.orig_video_isVGA, 0);
        EXPECT_EQ(described.orig_video_ega_bx, ega_bx);
        EXPECT_THAT(setup_params.edid_info.bytes, Each(0x13));
    }
}

// The choice of scan lines takes effect with the next mode set, and that in turn resets the font.
TEST(SetupVideo, ReachesFortyThreeRowsThrough350ScanLines) {
    display_pc pc;
    std::vector<std::string> steps;
    pc.on(bios_video, 0x0003, [&](bios_reg_frame&) { steps.push_back("mode"); });
    pc.on(bios_video, 0x1112, [&](bios_reg_frame&) { steps.push_back("font"); });
    pc.on(bios_video, 0x1201, [&](bios_reg_frame& frame) {
        // AX 0x1201 serves several functions that BL tells apart; 0x30 is the choice of scan
        // lines, and other calls must not be counted as a step.
        if (frame.bl == 0x30)
            steps.push_back("350 lines");
    });
    // The 350 lines hold 43 rows of the 8-line font, 344 lines in all. If the font were loaded
    // before the second mode set, that would bring back the larger one and the rows would be too
    // few.
    pc.select(mode_number::text_80x43);
    EXPECT_THAT(steps, ElementsAre("mode", "350 lines", "mode", "font"));
}

TEST(SetupVideo, ReadsTheUsersChoice) {
    struct {
        // In "\r\b0-F0712\b3\r" the first Enter opens the menu, the backspace finds nothing to
        // delete and the dash is ignored. 0F07 fills the four places, so 1 and 2 are dropped; the
        // next backspace removes the 7 and 3 takes its place, which gives mode 0x0f03 with 28
        // rows.
        std::string typed;
        u16 mode;
        int rows;
        // Only the end of the screen is compared. A wrong key at the invitation rings the bell. At
        // the prompt, letters past F count as digits too: z is 35, so the message names mode 23 in
        // hexadecimal, and the invitation appears again.
        std::string screen_ends;
        // The keys "\r2\r" would choose 43 rows if they were read; the case expects them to be
        // discarded and the space that follows to decide.
        std::string typed_before_the_prompt = "";
    } cases[] = {
        {" ", mode_number::current, 25, invitation},
        {" ", mode_number::current, 25, invitation, "\r2\r"},
        {"x ", mode_number::current, 25, invitation + "\a"},
        {"\r\r", mode_number::current, 25, prompt + "\n"},
        {"\r2\r", 2, 43, "6 F07   80x60      VGA   \n" + prompt + "2\n"},
        {"\r\b0-F0712\b3\r", 0x0f03, 28, prompt + "0F07\b \b3\n"},
        {"\rz\r ", mode_number::current, 25, "Undefined video mode number: 23\n" + invitation},
    };
    for (const auto& [typed, mode, rows, screen_ends, typed_before_the_prompt] : cases) {
        display_pc pc;
        EXPECT_EQ(pc.select(mode_number::ask, typed, typed_before_the_prompt), mode);
        EXPECT_EQ(described.orig_video_lines, rows);
        EXPECT_THAT(pc.screen, EndsWith(screen_ends));
    }
}

// A wait begun late in a minute ends in the next one, after the seconds have wrapped.
TEST(SetupVideo, GoesOnUnchangedAfterThirtySeconds) {
    // From second 0 the wait ends at 30, from 30 at the wrap to 0, and from 59 at 29 of the next
    // minute. Comparing with a fixed end second, without allowing for the wrap, would fail the
    // last two.
    for (const int first_second : {0, 30, 59}) {
        display_pc pc;
        pc.first_second = first_second;
        // A mode set would show the cursor again, so finding it still hidden at the end confirms,
        // beside the count of calls, that the screen was left as it was.
        pc.video.cursor_shape = 0x2000;
        EXPECT_EQ(pc.select(mode_number::ask), mode_number::current) << first_second;
        EXPECT_EQ(pc.seconds_passed(), 30) << first_second;
        EXPECT_EQ(pc.calls_of(bios_video, 0x0003), 0);
        EXPECT_EQ(described.orig_video_cols, 80);
        EXPECT_EQ(described.flags, 1);
    }
}

// The start and end lines of the cursor take five bits each; a cursor of one line still shows.
TEST(SetupVideo, TellsWhetherTheCursorIsHidden) {
    // The start line is in the high byte and the end line in the low one. 0x2607 is hidden by bit
    // 5 of the start; 0x0706 because it starts at 7, after its end at 6. Bits above the five are
    // not part of a line: 0x0726 also ends at 6 and is hidden, while 0x4607 starts at 6 and shows.
    // 0x1007 and 0x0710 need the fifth bit, as 16 against 7.
    const struct {
        u16 shape;
        u8 hidden;
    } cases[] = {{0x0607, 0}, {0x0707, 0}, {0x4607, 0}, {0x2607, 1},
                 {0x0706, 1}, {0x0726, 1}, {0x1007, 1}, {0x0710, 0}};
    for (const auto& [shape, hidden] : cases) {
        display_pc pc;
        pc.video.cursor_shape = shape;
        // Keeps the current mode, since setting one would replace the shape under test.
        pc.select(mode_number::current);
        EXPECT_EQ(described.flags, hidden) << std::hex << shape;
    }
}

TEST(SetupVideo, FindsVendorTextModesByScanningOnce) {
    display_pc pc;
    // 0x7f is the highest number a BIOS mode can have, as bit 7 is a flag, so the scan has to
    // include its upper bound. Mode 0x55 has to be tried but must not be listed.
    pc.video.modes.insert({{0x14, {132, 25}}, {0x55, {100, 37, true}}, {0x7f, {132, 43}}});
    // The second scan is typed in capitals, which must be accepted as well, and has to print the
    // same list without trying the modes again. The last Enter, on an empty line, keeps the
    // current mode.
    pc.select(mode_number::ask, "\rscan\rSCAN\r\r");
    EXPECT_THAT(
        pc.screen,
        EndsWith("VGA   \n7 114  132x25      BIOS  \n8 17F  132x43      BIOS  \n" + prompt + "\n"));
    EXPECT_EQ(pc.calls_of(bios_video, 0x0055), 1);
    // Trying modes changes the screen, so the scan has to put the first mode back when it is done.
    EXPECT_EQ(pc.video.mode, 3);
}

TEST(SetupVideo, GoesBackWhenTheBiosSetsSomeOtherMode) {
    display_pc pc;
    // The call for mode 0x55 ends in mode 7. Success can thus be told only by asking the BIOS
    // which mode it is in; the request then counts as undefined, mode 3 is set again and the space
    // accepts it.
    pc.on(bios_video, 0x0055, [&](bios_reg_frame&) { pc.video.set_mode(7); });
    EXPECT_EQ(pc.select(0x155, " "), mode_number::current);
    EXPECT_THAT(pc.screen, HasSubstr("Undefined video mode number: 155\n"));
    EXPECT_EQ(pc.video.mode, 3);
}

TEST(SetupVideo, CarriesTheScreenIntoTheNewMode) {
    struct {
        u8 from;
        u16 request;
        // Mode 7 has its text at the monochrome address. Asking for `normal` from there stays in
        // mode 7, so the text has to be saved from and returned to that memory.
        u32 memory;
        size_t cols, rows;
        // The cursor starts at 0x184f, row 24 and column 79. A larger screen keeps it; on 40x12 it
        // is moved to the last cell, row 11 and column 39, which is 0x0b27.
        u16 cursor;
    } cases[] = {
        {3, 0x0114, colour_text_memory, 132, 30, 0x184f},
        {3, 0x0115, colour_text_memory, 40, 12, 0x0b27},
        {7, mode_number::normal, mono_text_memory, 80, 25, 0x184f},
    };
    for (const auto& [from, request, memory, cols, rows, cursor] : cases) {
        display_pc pc;
        pc.video.modes.insert({{0x14, {132, 30}}, {0x15, {40, 12}}});
        pc.video.set_mode(from);
        pc.video.cursor() = 0x184f;
        u16* const cells = pointer_to<u16>(memory);
        // Each of the 2000 cells gets a value of its own, 0x1000 to 0x17cf, so that a cell copied
        // to the wrong place is recognised.
        std::iota(cells, cells + 80 * 25, 0x1000);

        EXPECT_EQ(pc.select(request), request);
        // Rows are laid out anew for the new width: the first cell of row 1, 0x1050, moves from
        // index 80 to 132 on the wide screen and to 40 on the narrow one. Space that the old
        // screen did not cover is filled with 0x0720, a blank in the normal attribute.
        for (size_t y = 0; y < rows; ++y)
            for (size_t x = 0; x < cols; ++x)
                ASSERT_EQ(cells[y * cols + x], x < 80 && y < 25 ? 0x1000 + y * 80 + x : 0x0720);
        // The mode set clears the memory, so a zero behind the last cell shows that the restored
        // text did not run past the new screen.
        EXPECT_EQ(cells[rows * cols], 0);
        EXPECT_EQ(register_pair(described.orig_y, described.orig_x), cursor);
    }
}

TEST(SetupVideo, ListsOnlyUsableVesaModesButTriesOthers) {
    vbe_mode_info banked = graphics_mode(800, 600, 8);
    banked.attributes &= ~vbe_attribute::linear_frame_buffer;
    vbe_mode_info planar = graphics_mode(800, 600, 4);
    planar.planes = 4;
    // Neither these nor the text modes 10A and 10B, one unsupported and one without the teletype,
    // are offered.
    vbe_mode_info unsupported = graphics_mode(1024, 768, 8);
    unsupported.attributes &= ~vbe_attribute::supported;
    vbe_mode_info monochrome = graphics_mode(1024, 768, 8);
    monochrome.attributes &= ~vbe_attribute::colour;
    // Padded lines, spare pages and ten bits a colour, so that no field can pass for another.
    vbe_mode_info wide = graphics_mode(1600, 900, 32);
    wide.memory_model = vbe_memory_model::direct_colour;
    // 1600 pixels of four bytes take 6400 bytes; the other 256 are padding, so a line length
    // computed from the width would be found out.
    wide.bytes_per_scan_line = 6656;
    wide.image_pages = 2;
    wide.red = {10, 20};
    wide.green = {10, 10};
    wide.blue = {10, 0};
    wide.spare = {2, 30};
    wide.frame_buffer = 0xfd000000;

    display_pc pc;
    // Mode 0x200 is usable by its attributes, but 0x200 above it is no longer a VESA request, and
    // it must not be listed. 0x1ff is the highest that can be asked for; the BIOS leaves it out of
    // its list but sets it on request.
    pc.video.add_vesa({.version = 0x0102, .total_memory = 0x100},
                      {{0x101, graphics_mode(640, 480, 8)},
                       {0x102, planar},
                       {0x103, banked},
                       {0x104, unsupported},
                       {0x105, monochrome},
                       {0x10a, {.attributes = 0x0e, .width = 132, .height = 43}},
                       {0x10b, {.attributes = 0x0b, .width = 132, .height = 50}},
                       {0x10c, {.attributes = 0x0f, .width = 132, .height = 60}},
                       {0x200, graphics_mode(320, 200, 8)}},
                      {{0x1ff, wide}});
    // Text that would be visible in memory if it were written back after the mode set.
    u16* const cells = pointer_to<u16>(colour_text_memory);
    std::iota(cells, cells + 80 * 25, 0x1000);
    // The scan sets modes, after which a text mode would have the screen restored.
    EXPECT_EQ(pc.select(0x303, "\rscan\r3ff\r"), 0x3ff);
    EXPECT_THAT(pc.screen, HasSubstr("Undefined video mode number: 303\n"));
    EXPECT_THAT(
        pc.screen,
        HasSubstr("VGA   \n7 301  640x480x8   VESA  \n8 30C  132x60      VESA  \n" + prompt));
    // The mode is 0x1ff; bit 14, 0x4000, asks for the linear frame buffer. Text modes are set
    // without it.
    EXPECT_EQ(pc.video.vesa_mode, 0x41ff);
    EXPECT_THAT(
        (std::array<u32, 11>{described.orig_video_isVGA, described.vesa_attributes,
                             described.lfb_linelength, described.lfb_width, described.lfb_height,
                             described.lfb_depth, described.pages, described.lfb_base,
                             described.lfb_size, described.vesapm_seg, described.vesapm_off}),
        testing::ElementsAreArray<u32>(
            {0x23, 0x9f, 6656, 1600, 900, 32, 2, 0xfd000000, 0x100, 0, 0}));
    // Reads the eight neighbouring bytes at once: size and then position for red, green, blue and
    // the spare bits.
    EXPECT_THAT((load<std::array<u8, 8>>(&described.red_size)),
                ElementsAre(10, 20, 10, 10, 10, 0, 2, 30));
    // The text fields still describe the screen before, and the picture is left alone.
    EXPECT_EQ(described.orig_video_cols, 80);
    EXPECT_EQ(described.orig_video_lines, 25);
    EXPECT_THAT(std::span(cells, 80 * 25), Each(0));
    // This BIOS reports VBE 1.2, and the EDID service is not to be called on it.
    EXPECT_EQ(pc.calls_of(bios_video, 0x4f15), 0);
}

TEST(SetupVideo, StaysInTextModeWhenVesaRefuses) {
    constexpr u16 query_mode = 0x4f01;
    constexpr u16 set_mode = 0x4f02;
    // The refusal may come when the mode is queried or only when it is set. Either way the number
    // counts as undefined, and "fffe" typed at the prompt selects the extended mode by number,
    // with nothing of the frame buffer left in the description.
    for (const u16 refused : {query_mode, set_mode}) {
        display_pc pc;
        pc.video.add_vesa({.version = 0x0200}, {{0x101, graphics_mode(640, 480, 8)}});
        pc.on(bios_video, refused, [](bios_reg_frame& frame) { frame.ax = 0x014f; });
        EXPECT_EQ(pc.select(0x301, "\rfffe\r"), mode_number::extended);
        EXPECT_THAT(pc.screen, HasSubstr("Undefined video mode number: 301\n"));
        EXPECT_EQ(described.orig_video_lines, 50);
        EXPECT_EQ(+described.lfb_width, 0);
    }
}

TEST(SetupVideo, SetsAVesaTextModeByItsSize) {
    display_pc pc;
    pc.video.add_vesa({.version = 0x0200},
                      {{0x10c, {.attributes = 0x0f, .width = 132, .height = 60}}});
    // The request is 0x3c84, 60 rows and 132 columns. No scan has been asked for, so the VESA
    // modes have to be known to the search by size already.
    pc.select(register_pair(60, 132));
    EXPECT_EQ(pc.video.vesa_mode, 0x10c);
    EXPECT_EQ(described.orig_video_cols, 132);
    EXPECT_EQ(described.orig_video_lines, 60);
}

// A BIOS that refuses to widen the DAC leaves BH as it was asked. Deeper modes have no palette, and
// keep the layout of their colours.
TEST(SetupVideo, DescribesThePaletteOfModesUpToEightBits) {
    const struct {
        bool switchable;
        u16 answer;
        u8 depth;
        // Size and position of red, then the size of the spare bits. Eight is expected only if the
        // BIOS says it can switch and also reports success; at 15 bits the mode's own layout, {5,
        // 10} and 1, must come through.
        std::array<int, 3> red_and_spare;
    } cases[] = {
        {false, vbe_success, 8, {6, 0, 6}},
        {true, vbe_success, 8, {8, 0, 8}},
        {true, 0x014f, 8, {6, 0, 6}},
        {true, vbe_success, 15, {5, 10, 1}},
    };
    for (const auto& [switchable, answer, depth, red_and_spare] : cases) {
        SCOPED_TRACE(testing::Message() << switchable << " " << answer << " " << +depth);
        vbe_mode_info mode = graphics_mode(640, 480, depth);
        mode.red = {5, 10};
        mode.spare = {1, 15};
        display_pc pc;
        pc.video.add_vesa({.version = 0x0200, .capabilities = switchable}, {{0x101, mode}});
        // Changes AX alone, so in the refused case BH still reads as if eight bits had been
        // granted. The status has to be checked before the width is believed.
        pc.on(bios_video, 0x4f08, [=](bios_reg_frame& frame) { frame.ax = answer; });
        pc.on(bios_video, 0x4f0a, [](bios_reg_frame& frame) {
            frame = {.edi = 0x40, .eax = vbe_success, .es = 0xc000};
        });
        pc.select(0x301);

        const auto [red_size, red_pos, rsvd_size] = red_and_spare;
        EXPECT_THAT((std::array<int, 5>{described.red_size, described.red_pos, described.rsvd_size,
                                        described.vesapm_seg, described.vesapm_off}),
                    ElementsAre(red_size, red_pos, rsvd_size, 0xc000, 0x40));
        // AH 2 places the cursor, which is part of bringing back a text screen and has no place in
        // a graphics mode.
        EXPECT_EQ(pc.calls_of(bios_video, 0x0200), 0);
    }
}

// The timing of the VGA's 640x480, on the clock of the text modes.
TEST(SetupVideo, RetimesTheDisplayFor480ScanLines) {
    display_pc pc;
    // Has to follow `pc`, whose adapter attached to the same ports first.
    crtc_registers crtc;
    pc.select(mode_number::text_80x30);

    const std::vector<u16>& words = crtc.written;
    std::vector<u8> misc_output;
    for (const auto& [port, value] : sim::pc.port_writes)
        if (port == 0x3c2)
            misc_output.push_back(value);
    // The first lifts the write protection of the registers below it.
    ASSERT_THAT(words, testing::SizeIs(9));
    EXPECT_EQ(words.front(), 0x0c11);
    EXPECT_THAT(std::vector(words.begin() + 1, words.end()),
                testing::UnorderedElementsAre(0x0b06, 0x3e07, 0xea10, 0xdf12, 0xe715, 0x0416,
                                              0x3e07, 0xdf12));
    EXPECT_THAT(misc_output, ElementsAre(0xe7));
}

// By the rows that the mode was set for, which the BIOS may not know, as with the retimed modes.
TEST(SetupVideo, RecalculatesTheDisplaysEndOnRequest) {
    const struct {
        u16 mode;
        // How many words the mode itself writes before the recalculation: nine for the retimed 480
        // lines, none for modes that the BIOS sets.
        size_t written_by_the_mode;
        std::array<u16, 3> recalculation;
        u8 from = 3;
    } cases[] = {
        // 37 rows of 16 lines end with line 0x24f.
        {0x114, 0, {0x1f11, 0x4f12, 0xdd07}},
        // 30 rows of 16 lines end with line 0x1df, where the BIOS still counts 25.
        {mode_number::text_80x30, 9, {0x0c11, 0xdf12, 0x3e07}},
        // In mode 7 the CRTC answers only at the monochrome ports.
        {mode_number::text_80x25, 0, {0x1f11, 0x8f12, 0x9f07}, 7},
    };
    for (const auto& [mode, written_by_the_mode, recalculation, from] : cases) {
        SCOPED_TRACE(mode);
        display_pc pc;
        pc.video.modes.insert({0x14, {100, 37}});
        pc.video.set_mode(from);
        // 0x9f has the protection bit and other bits set, which shows that the recalculation
        // changes only its own bits and keeps the rest.
        crtc_registers crtc(0x9f, from == 7 ? mono_crtc_port : colour_crtc_port);
        pc.select(mode_number::recalculate_flag | mode);
        // Stops here on a wrong count, because subspan() must not start beyond the end of what was
        // written.
        ASSERT_EQ(crtc.written.size(), written_by_the_mode + recalculation.size());
        EXPECT_THAT(std::span(crtc.written).subspan(written_by_the_mode),
                    ElementsAreArray(recalculation));
    }
}

}  // namespace
