#include "firmware_stub/display.h"
#include "firmware_stub/efifb_option.h"
#include "host/firmware_stub/both_forms.h"
#include "rigs/firmware/devices.h"

namespace {

using enum gop_pixel_format;

TEST(EfifbOption, TheLastItemThatMakesSenseHolds) {
    using enum efifb_command;
    const std::pair<const char*, efifb_spec> cases[] = {
        {"mode=2,auto", {largest}},
        {"auto,mode=0x10", {mode_number, 16}},
        {"mode=010,mode=5x", {mode_number, 8}},
        {"mode=", {mode_number, 0}},
        {"8x6-rgb,01024x768", {resolution, 0, 1024, 768}},
        {"8x6-24,1024x768-bgr,", {resolution, 0, 1024, 768, bgr}},
        {"1024x768-24", {resolution, 0, 1024, 768, std::nullopt, 24}},
        {"list,1024x768-,1024x,,1024x768-rgbx,autoz", {list}},
        {"listing", {}},
    };
    for (const auto& [items, expected] : cases) {
        efifb_request = {};
        parse_efifb_spec(items);
        EXPECT_EQ(efifb_request, expected) << items;
    }
}

const std::vector<gop_mode_info> modes{
    {0, 1366, 768, bit_mask, {0xff0000, 0xff00, 0xff, 0}, 1366},
    {0, 800, 600, rgb, {}, 832},
    {0, 2000, 2000, blt_only},
    {0, 800, 600, bgr, {}, 800},
    {0, 1366, 768, bgr, {}, 1366},
    {0, 768, 1366, rgb, {}, 768},
    {0, 1, 1, gop_pixel_format{9}},
};

struct screen_records {
    explicit screen_records(sim::firmware& firmware, const char* request = "") {
        parse_efifb_spec(request);
        status = firmware.status_of([this] { return configure_display(&screen, &edid); });
        EXPECT_TRUE(firmware.memory.pool.empty());
    }

    screen_info screen{};
    edid_info edid{{0xff}};
    efi_status status;
};

SUITE_FOR_BOTH_FORMS(Display);

TEST_P(Display, SwitchesToTheModeAskedFor) {
    struct {
        const char* request;
        u32 mode;
        const char* error = nullptr;
        const char* failing = "";
    } cases[] = {
        {"", 3},
        {"mode=1", 1},
        {"mode=3", 3, nullptr, "QueryMode"},
        {"mode=7", 3, "Requested mode is invalid"},
        {"mode=2", 3, "Invalid PixelFormat"},
        {"mode=1", 3, "Couldn't get mode information", "QueryMode"},
        {"mode=1", 3, "Failed to set requested mode", "SetMode"},
        {"800x600", 3, nullptr, "SetMode"},
        {"800x600-rgb", 1},
        {"1366x768", 0},
        {"1366x768-32", 4},
        {"2000x2000", 3},
        {"auto", 4},
        {"auto", 0, nullptr, "QueryMode"},
    };
    for (const auto& [request, mode, error, failing] : cases) {
        SCOPED_TRACE(request);
        sim::firmware firmware(GetParam());
        sim::display display(firmware, modes, 3);
        firmware.fail(failing, efi_status::device_error);
        const screen_records records(firmware, request);
        EXPECT_EQ(records.status, efi_status::success);
        EXPECT_EQ(display.current_mode(), mode);
        EXPECT_EQ(u16{records.screen.lfb_width}, modes[mode].horizontal_resolution);
        EXPECT_EQ(firmware.console, error ? error_line(error) : "");
    }
}

TEST_P(Display, DescribesTheFrameBuffer) {
    struct {
        u32 mode;
        u64 base;
        std::array<u8, 8> sizes_and_positions;
        u16 depth, pitch;
        u32 capabilities;
    } cases[] = {
        {0, 0xc0000000, {8, 16, 8, 8, 8, 0, 0, 0}, 24, 4098, 1},
        {1, 4 * GiB, {8, 0, 8, 8, 8, 16, 8, 24}, 32, 3328, 3},
        {3, 0x80000000, {8, 16, 8, 8, 8, 0, 8, 24}, 32, 3200, 1},
    };
    for (const auto& [mode, base, fields, depth, pitch, capabilities] : cases) {
        sim::firmware firmware(GetParam());
        sim::display display(firmware, modes, mode, base);
        const screen_records records(firmware);

        screen_info expected{.orig_video_isVGA = 0x70,
                             .lfb_width = u16(modes[mode].horizontal_resolution),
                             .lfb_height = u16(modes[mode].vertical_resolution),
                             .lfb_depth = depth,
                             .lfb_base = low_half(base),
                             .lfb_size = pitch * modes[mode].vertical_resolution,
                             .lfb_linelength = pitch,
                             .pages = 1,
                             .capabilities = capabilities,
                             .ext_lfb_base = high_half(base)};
        std::ranges::copy(fields, &expected.red_size);
        EXPECT_EQ(sim::bytes_at(address_of(&records.screen), 64),
                  sim::bytes_at(address_of(&expected), 64));
    }
}

TEST_P(Display, PrefersTheConsolesOwnAmongThoseWithAFrameBuffer) {
    sim::firmware firmware(GetParam());
    EXPECT_EQ(screen_records(firmware).status, efi_status::not_found);
    sim::display without_buffer(firmware, modes, 2, 0x1000);
    without_buffer.mark_as_console();
    EXPECT_EQ(screen_records(firmware).status, efi_status::not_found);

    sim::display first(firmware, modes, 0, 0x2000);
    sim::display second(firmware, modes, 0, 0x3000);
    EXPECT_EQ(u32{screen_records(firmware).screen.lfb_base}, 0x2000U);
    second.mark_as_console();
    EXPECT_EQ(u32{screen_records(firmware).screen.lfb_base}, 0x3000U);
}

TEST_P(Display, CopiesAWholeEdidBlockOrNone) {
    struct {
        size_t active, discovered;
        sim::bytes expected;
    } cases[] = {{128, 256, sim::pattern(128, 1)},
                 {0, 256, sim::pattern(128, 2)},
                 {127, 256, sim::bytes(128)},
                 {0, 0, sim::bytes(128)}};
    for (const auto& [active, discovered, expected] : cases) {
        sim::firmware firmware(GetParam());
        sim::display display(firmware, modes);
        if (active != 0)
            display.add_active_edid(sim::pattern(active, 1));
        if (discovered != 0)
            display.add_discovered_edid(sim::pattern(discovered, 2));
        EXPECT_THAT(screen_records(firmware).edid.bytes, testing::ElementsAreArray(expected));
    }
}

TEST_P(Display, ListsEveryModeAndWaitsTenSecondsOrForAKey) {
    const std::string list = "Available graphics modes are 0-6\n"
                             "  * = current mode\n"
                             "  - = unusable mode\n"
                             "Mode   0   : Resolution 1366x768-24\n"
                             "Mode   1   : Resolution 800x600-rgb\n"
                             "Mode   2  -: Resolution 2000x2000-blt\n"
                             "Mode   3 * : Resolution 800x600-bgr\n"
                             "Mode   4   : Resolution 1366x768-bgr\n"
                             "Mode   5   : Resolution 768x1366-rgb\n"
                             "Mode   6  -: Resolution 1x1-xxx\n"
                             "\nPress any key to continue (or wait 10 seconds)\n";
    struct {
        bool key;
        std::string failing;
        u64 seconds;
    } cases[] = {{true, "", 0},
                 {false, "", 10},
                 {true, "ReadKeyStroke", 10},
                 {false, "SetTimer", 10},
                 {true, "no keyboard", 10}};
    for (const auto& [key, failing, seconds] : cases) {
        sim::firmware firmware(GetParam());
        sim::display display(firmware, modes, 3);
        sim::keyboard keyboard(firmware);
        keyboard.key_pressed = key;
        firmware.fail(failing, efi_status::device_error);
        if (failing == "no keyboard")
            firmware.member(firmware.system_table, {0x30, 0x24}).set(0);
        screen_records(firmware, "list");

        EXPECT_EQ(firmware.console,
                  list + (failing.empty()
                              ? ""
                              : error_line("Unable to read key, continuing in 10 seconds")));
        EXPECT_EQ(keyboard.microseconds_waited, seconds * 1'000'000);
        EXPECT_EQ(display.current_mode(), 3U);
    }
}

}  // namespace
