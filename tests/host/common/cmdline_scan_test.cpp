#include <gtest/gtest.h>

#include "common/cmdline_scan.h"
#include "rigs/simulated_image.h"

namespace {

constexpr u64 address = sim::decompressor::cmdline_address;

TEST(CmdlineScan, TheLastValueWins) {
    struct {
        const char* line;
        int size;
        int length;
        const char* value;
        const char* option = "console";
    } cases[] = {
        {"console=aaa console=bb", 8, 2, "bb"},
        {"console=abcdef", 4, 6, "abc"},
        {"console=abcdef", 1, 6, ""},
        {"console=abcdef", 0, 6, "untouched"},
        {"console= x", 8, 0, ""},
        {"console xconsole=a cons", 8, -1, ""},
        {"console=abc console", 8, 3, "abc"},
        {"a\001console=\200=b\tc", 8, 3, "\200=b"},
        {"foo=1=2", 8, 1, "2", "foo=1"},
    };
    sim::decompressor pc;
    for (const auto& [line, size, length, value, option] : cases) {
        pc.set_cmdline(line);
        char buffer[] = "untouched";
        EXPECT_EQ(cmdline_get_value_at(address, option, buffer, size), length) << line;
        EXPECT_STREQ(buffer, value) << line;
    }
}

TEST(CmdlineScan, TheFirstWholeWordWins) {
    const std::pair<const char*, int> cases[] = {
        {"a nokaslr", 3}, {"xnokaslr nokaslr", 10}, {"nokaslrx nokasl", 0},
        {"", 0},          {"nokaslr nokaslr", 1},   {"nokaslr=1", 0},
    };
    sim::decompressor pc;
    for (const auto& [line, position] : cases) {
        pc.set_cmdline(line);
        EXPECT_EQ(cmdline_word_position_at(address, "nokaslr"), position) << line;
        EXPECT_EQ(cmdline_word_position_at(address, ""), 0) << line;
    }
}

TEST(CmdlineScan, NoLineIsMinusOne) {
    char buffer[] = "untouched";
    EXPECT_EQ(cmdline_word_position_at(0, "quiet"), -1);
    EXPECT_EQ(cmdline_get_value_at(0, "console", buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "untouched");
}

TEST(CmdlineScan, StopsAtTheEndOfTheWindow) {
    constexpr u64 start = address + 5;
    constexpr u64 window_end = address + 64 * KiB;
    sim::power_on();
    sim::write_physical(start, std::string(window_end - start, ' '));

    sim::write_physical(window_end - 5, "flag ");
    EXPECT_EQ(cmdline_word_position_at(start, "flag"), window_end - 5 - start + 1);
    sim::write_physical(window_end - 5, " flag");
    EXPECT_EQ(cmdline_word_position_at(start, "flag"), 0);

    char buffer[8];
    sim::write_physical(window_end - 5, " a=bcdef");
    EXPECT_EQ(cmdline_get_value_at(start, "a", buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "bc");
}

}  // namespace
