/*
 * Pins down how text becomes numbers, from the lenient conversions to the strict one, sizes with
 * suffixes, and lists of integers. Each test walks a table and checks the value together with the
 * place where parsing stopped or the error returned. That place matters because callers go on
 * reading from it, so the tables dwell on what is left over after odd input.
 */
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/numbers.h"

namespace {

TEST(Numbers, SimpleConversionStopsAtTheFirstNonDigit) {
    // In base 0, "0x" counts as a prefix only before a hex digit, so "0xg" gives the 0 and stops
    // at the x, while base 16 skips both characters. "019" is octal and stops at the 9. Overflow
    // wraps: 2^64 + 1 gives 1, with all 20 digits consumed.
    struct {
        const char* text;
        unsigned base;
        u64 value;
        long length;
    } cases[] = {
        {"0x1f", 0, 31, 4}, {"0X1F", 0, 31, 4}, {"0xg", 0, 0, 1},
        {"0xg", 16, 0, 2},  {"017", 0, 15, 3},  {"019", 0, 1, 2},
        {"0x10", 10, 0, 1}, {"fg", 36, 15, 1},  {"-1", 0, 0, 0},
        {" 1", 0, 0, 0},    {"", 0, 0, 0},      {"18446744073709551617", 0, 1, 20},
    };
    for (const auto& [text, base, value, length] : cases) {
        const char* end = nullptr;
        EXPECT_EQ(simple_strtoull(text, &end, base), value) << text;
        EXPECT_EQ(end - text, length) << text;
    }
    EXPECT_EQ(simple_strtoll("-0x10", nullptr, 0), -16);
}

TEST(Numbers, StrictConversionTakesAWholeNumberOnly) {
    // No case converts to 77, so finding it afterwards proves that a failed call left the output
    // alone.
    constexpr u64 untouched = 77;
    // One closing newline is accepted, two are not. Overflow is reported before the bad character
    // after it, as in the case that ends with z.
    struct {
        const char* text;
        unsigned base;
        int result;
        u64 value = untouched;
    } cases[] = {
        {"+123", 10, 0, 123},
        {"123\n", 10, 0, 123},
        {"18446744073709551615", 10, 0, all_ones},
        {"18446744073709551616", 10, error_out_of_range},
        {"0x10000000000000000z", 0, error_out_of_range},
        {"123\n\n", 10, error_invalid},
        {"12z", 10, error_invalid},
        {"", 10, error_invalid},
        {"+", 10, error_invalid},
        {"-1", 10, error_invalid},
        {"08", 0, error_invalid},
        {"0x", 0, error_invalid},
        {"0x", 16, error_invalid},
    };
    for (const auto& [text, base, result, expected] : cases) {
        u64 value = untouched;
        EXPECT_EQ(kstrtoull(text, base, &value), result) << text;
        EXPECT_EQ(value, expected) << text;
    }
}

TEST(Numbers, SizesTakeOneSuffix) {
    // The base is found from the prefix, so "010k" is octal, 8 KiB. Only one suffix letter is
    // taken, which leaves the B of "1KB".
    struct {
        const char* text;
        u64 size;
        const char* rest;
    } cases[] = {
        {"1k", KiB, ""},         {"2M", 2 * MiB, ""},    {"1G@", GiB, "@"}, {"1T", 1ULL << 40, ""},
        {"1p", 1ULL << 50, ""},  {"1E", 1ULL << 60, ""}, {"1KB", KiB, "B"}, {"010k", 8 * KiB, ""},
        {"0x10M", 16 * MiB, ""}, {"12", 12, ""},         {"x", 0, "x"},
    };
    for (const auto& [text, size, rest] : cases) {
        const char* end = nullptr;
        EXPECT_EQ(memparse(text, &end), size) << text;
        EXPECT_STREQ(end, rest) << text;
    }
}

TEST(Numbers, OneOptionTellsWhatFollows) {
    // A comma is consumed but the dash of a range is not, so "4,2" leaves "2" and "5-7" leaves
    // "-7". A lone minus is consumed even though no number follows.
    struct {
        const char* text;
        option_ending ending;
        int value;
        const char* rest;
    } cases[] = {
        {"-3", option_last, -3, ""},
        {"-x", option_absent, 0, "x"},
        {"5-7", option_starts_range, 5, "-7"},
        {"4,2", option_before_comma, 4, "2"},
    };
    for (const auto& [text, ending, expected, rest] : cases) {
        const char* position = text;
        // 99 is no expected value: for "-x" it must be overwritten with 0, not left as it was.
        int value = 99;
        EXPECT_EQ(get_option(&position, &value), ending) << text;
        EXPECT_EQ(value, expected) << text;
        EXPECT_STREQ(position, rest) << text;
    }
}

TEST(Numbers, ListsExpandRangesAndNeverCountMoreThanTheyStore) {
    // `room` includes the first element, which holds the count, so room 4 stores three numbers.
    // When a range does not fit, or runs downwards as 5-3 does, parsing stops at its upper bound:
    // "1-4,7" leaves "4,7". The widest range has 2^32 members, more than an int can count.
    struct {
        const char* text;
        int room;
        std::vector<int> values;
        const char* rest;
    } cases[] = {
        {"1-4,7", 10, {1, 2, 3, 4, 7}, ""},
        {"1-4,7", 4, {1, 2, 3}, "4,7"},
        {"1-100", 3, {1, 2}, "100"},
        {"2-2,x", 10, {2}, "x"},
        {"5-3,1", 10, {}, "3,1"},
        {"-2147483648-2147483647", 2, {INT32_MIN}, "2147483647"},
        {"1", 1, {}, "1"},
    };
    for (const auto& [text, room, values, rest] : cases) {
        std::vector<int> ints(room);
        EXPECT_STREQ(get_options(text, room, ints.data()), rest) << text;
        // This has to hold before the next line, which uses the count to form an iterator into
        // `ints`.
        ASSERT_LT(ints[0], room) << text;
        EXPECT_EQ(std::vector(ints.begin() + 1, ints.begin() + 1 + ints[0]), values) << text;
    }

    // With no room the numbers are only counted. A single int is enough because nothing but the
    // count may be written.
    int count = 0;
    get_options("1-4", 0, &count);
    EXPECT_EQ(count, 4);
}

}  // namespace
