/*
 * Checks format_into against the host's snprintf on random integer directives, and against fixed
 * texts where the two differ or the host has no equivalent. Most cases go through formatted(),
 * which formats into a local buffer and turns the returned length into a string, so that embedded
 * zero bytes and the length are compared too. The last test calls format_into directly, with
 * buffers too small for the text.
 */
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/format.h"

namespace {

using namespace std::string_literals;

template <typename... Arguments>
std::string formatted(const char* format, Arguments... arguments) {
    // The returned length counts the text that did not fit as well, so a case must stay under 128
    // bytes or the string would be built from beyond the array.
    char text[128];
    return {text, static_cast<size_t>(format_into(text, sizeof text, format, arguments...))};
}

TEST(Format, NumbersAgreeWithTheHostsLibrary) {
    std::mt19937_64 random;
    // A choice that is listed twice is twice as likely: the precision below is left out in two
    // rounds of five.
    const auto pick = [&](std::initializer_list<const char*> choices) {
        return std::string(choices.begin()[random() % choices.size()]);
    };
    for (int round = 0; round < 50'000; ++round) {
        // The argument stays a u64 whatever the length says, so both sides must cut it themselves,
        // down to one byte for "hh".
        const std::string length = pick({"", "hh", "h", "l", "ll"});
        const std::string format = "%" + pick({"", "-", "0", "-0"}) + pick({"", "+", " ", "+ "}) +
                                   pick({"", "#"}) + pick({"", "1", "7", "30"}) +
                                   pick({"", "", ".", ".3", ".25"}) + length +
                                   pick({"d", "i", "u", "o", "x", "X"});
        // An odd low byte, because the two differ on a zero with "#".
        const u64 value = random() >> random() % 64 | 1;

        char expected[128];
        std::snprintf(expected, sizeof expected, format.c_str(), value);
        ASSERT_EQ(formatted(format.c_str(), value), expected) << format;
    }
}

// A null string is cut by precision as a whole: five characters leave nothing of "(null)", six
// keep it. A negative width from an argument aligns left, and a negative precision counts as none,
// so zero padding still works and 2 in width 4 becomes "0002". An unknown directive, such as
// "%zu", ends the output there.
TEST(Format, ZerosPointersAndOddDirectives) {
    const char* none = nullptr;
    const std::pair<std::string, std::string> cases[] = {
        {formatted("%d|%.0d|%3.0d", 0, 0, 0), "0||   "},
        {formatted("%#x|%#.0x|%#o|%#.0o", 0, 0, 0, 0), "0x0||0|0"},
        {formatted("%lld %llu", INT64_MIN, all_ones), "-9223372036854775808 18446744073709551615"},
        {formatted("%p %#p %.4p", 0xabcUL, 0xabcUL, 0x12UL),
         "0000000000000abc 0x0000000000000abc 0012"},
        {formatted("%*d|%0*.*d", -3, 1, 4, -1, 2), "1  |0002"},
        {formatted("%s|%8s|%.5s|%.6ls", none, none, none, none), "(null)|  (null)||(null)"},
        {formatted("%.3s|%05s|%-3s|", "abcdef", "ab", "a"), "abc|   ab|a  |"},
        {formatted("%c%.0c%%", 0, 'x'), "\0x%"s},
        {formatted("a%zu b", 1), "a"},
        {formatted("a%5% b"), "a"},
        {formatted("abc%"), "abc"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text, expected);
}

TEST(Format, Utf16BecomesWholeUtf8Characters) {
    // Width and precision count bytes of UTF-8, not characters. In "%4ls" the two bytes of é get
    // two spaces, and "%.1ls" has no room for é and writes nothing. The arrays without a closing
    // zero check that reading stops once the precision is used up.
    struct {
        const char* format;
        std::vector<char16_t> units;  // Exactly those that may be read.
        std::string expected;
    } cases[] = {
        {"%ls", {0xe9, 0x20ac, 0xd83d, 0xde00, 0}, "é€😀"},
        {"%ls", {0xd83d, 'A', 0xdc00, 0}, "\ufffdA\ufffd"},
        {"%4ls", {0xe9, 0}, "  é"},
        {"%.1ls", {0xe9}, ""},
        {"%.2ls", {'a', 'b'}, "ab"},
        {"%.3ls", {0xd83d}, ""},
        {"%.4ls", {0xd83d, 0xde00}, "😀"},
        {"%.4ls", {0xd800, 'A'}, "\ufffdA"},
    };
    for (const auto& [format, units, expected] : cases)
        EXPECT_EQ(formatted(format, units.data()), expected) << format;
    // A zero character adds nothing here, unlike with "%c", and 0x1f600 is cut to its low 16 bits,
    // 0xf600.
    EXPECT_EQ(formatted("%lc%lc%lc", 0, 0xe9, 0x1f600), "é\uf600");
}

TEST(Format, CountsWhatDoesNotFitAndStoresNoneOfIt) {
    // Three letters and a field of five make 8, though there is no buffer at all.
    EXPECT_EQ(format_into(nullptr, 0, "abc%5d", 1), 8);

    std::vector<char> text(4);
    // Four bytes hold three characters and the closing zero, while the count is still 1 + 9 = 10.
    EXPECT_EQ(format_into(text.data(), text.size(), "a%9s", "b"), 10);
    EXPECT_STREQ(text.data(), "a  ");
    // After "ab" one byte is free, but é needs two. It is left out whole, and the z behind it must
    // not slip into the gap. The count is 2 + 2 + 1 = 5.
    EXPECT_EQ(format_into(text.data(), text.size(), "%lsz", u"abé"), 5);
    EXPECT_STREQ(text.data(), "ab");
}

}  // namespace
