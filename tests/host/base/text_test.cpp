/*
 * Checks how a command line is split into options and how an item is looked up in a
 * comma-separated list. options_of() runs the splitter on its own copy of a line and writes each
 * name and value into one string, so a whole result can be compared at once.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

// Each option as "[name]" or "[name|value]".
std::string options_of(std::string line) {
    std::string options;
    for_each_option(line.data(), [&](const char* name, const char* value) {
        options += "[" + std::string(name) + (value ? "|" + std::string(value) : "") + "]";
        return true;
    });
    return options;
}

TEST(Text, SplitsALineIntoOptions) {
    // Quotes may enclose the value or the whole option, and a missing closing quote ends with the
    // line. A leading "=" belongs to the name. Byte 0xa0 separates like a space, but 0x01 does
    // not. A bare "--" ends the options, so b is not reported, while "--=x" and "---" are
    // ordinary.
    struct {
        const char* line;
        const char* options;
    } cases[] = {
        {" \ta=b  c\n", "[a|b][c]"},
        {"=a=b a= a=b=c", "[=a|b][a|][a|b=c]"},
        {R"(a="b c" d)", "[a|b c][d]"},
        {R"("a=b c" d)", "[a|b c][d]"},
        {R"("a b"=c)", R"([a b"|c])"},
        {R"(a="b c)", "[a|b c]"},
        {R"(a=" )", "[a| ]"},
        {R"(a=")", "[a|]"},
        {R"(")", "[]"},
        {"a\xa0z\x01z", "[a][z\x01z]"},
        {"a --=x ---  -- b", "[a][--|x][---]"},
    };
    for (const auto& [line, options] : cases)
        EXPECT_EQ(options_of(line), options) << line;
}

TEST(Text, FindsWholeItemsOfAList) {
    // An item between two commas may be empty and is found, but neither an empty list nor a
    // closing comma yields an empty item.
    struct {
        const char* list;
        const char* option;
        bool found;
    } cases[] = {
        {"a,debug", "debug", true}, {"debug,b", "debug", true}, {"debugx,xdebug", "debug", false},
        {"", "debug", false},       {"a,,b", "", true},         {"a,", "", false},
    };
    for (const auto& [list, option, found] : cases)
        EXPECT_EQ(parse_option_str(list, option), found) << list;
}

}  // namespace
