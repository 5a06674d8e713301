#include <gmock/gmock.h>

#include "common/vga.h"
#include "rigs/simulated_image.h"
#include "runtime/console.h"
#include "runtime/errors.h"

namespace {

constexpr u8 firmware_attribute = 0x17;

// A screen of 4 columns and 3 rows, full of dots.
std::span<text_cell> attach_small_screen(boot_params& params, u8 mode, u32 memory) {
    params.screen_info = {.orig_video_mode = mode, .orig_video_cols = 4, .orig_video_lines = 3};
    console_attach_screen(params.screen_info);
    console_serial_port = 0;

    const std::span cells(pointer_to<text_cell>(memory), 4 * 3);
    std::ranges::fill(cells, text_cell{'.', firmware_attribute});
    return cells;
}

TEST(Console, WrapsAndScrollsTheScreen) {
    struct {
        const char* text;
        const char* screen;
        u8 x, y;
    } cases[] = {
        {"", "............", 0, 0},
        {"abcd", "abcd........", 0, 1},
        {"a\r\nb", "a\r..b.......", 1, 1},
        {"a\nb\nc\nd", "b...c...d   ", 1, 2},
        {"abcdefghijkl", "efghijkl    ", 0, 2},
    };
    for (const auto& [text, screen, x, y] : cases) {
        sim::decompressor pc;
        const std::span cells = attach_small_screen(pc.params, 3, 0xb8000);
        console_write(text);

        std::string shown;
        for (const text_cell& cell : cells) {
            shown += cell.character;
            EXPECT_EQ(cell.attribute, firmware_attribute);
        }
        EXPECT_EQ(shown, screen);
        EXPECT_EQ(pc.params.screen_info.orig_x, x) << text;
        EXPECT_EQ(pc.params.screen_info.orig_y, y) << text;
        const std::vector<sim::port_write> cursor = {
            {0x3d4, 14}, {0x3d5, 0}, {0x3d4, 15}, {0x3d5, static_cast<u16>(4 * y + x)}};
        EXPECT_EQ(sim::pc.port_writes, cursor) << text;
    }
}

TEST(Console, AMonochromeScreenHasItsOwnAddresses) {
    sim::decompressor pc;
    const std::span cells = attach_small_screen(pc.params, 7, 0xb0000);
    pc.params.screen_info.orig_x = 2;
    console_write("m");
    EXPECT_EQ(cells[2].character, 'm');
    EXPECT_EQ(sim::pc.port_writes.back(), (sim::port_write{0x3b5, 3}));
}

TEST(Console, WritesNumbersAndLineEndsToTheSerialPort) {
    sim::decompressor pc;
    console_write_dec(0);
    console_write("\n");
    console_write_number(255, 16, 4);
    console_write_number(35, 36, 0);
    console_write_hex(1);
    console_write_number(all_ones, 2, 79);
    EXPECT_EQ(pc.serial.sent,
              "0\r\n00ffz0000000000000001" + std::string(15, '0') + std::string(64, '1'));
}

TEST(Console, AnErrorHaltsEvenWithoutAConsole) {
    sim::power_on();
    EXPECT_EQ(sim::run([] { halt_with_error("unheard"); }), sim::outcome::halted);
    EXPECT_THAT(sim::pc.port_writes, testing::IsEmpty());
}

}  // namespace
