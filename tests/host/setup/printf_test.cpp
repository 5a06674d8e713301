#include <gtest/gtest.h>

#include "rigs/simulated_bios.h"
#include "setup/printf.h"

namespace {

// Past the compiler's own idea of a format.
std::string formatted(const char* format, ...) {
    char buffer[100];
    va_list arguments;
    va_start(arguments, format);
    const size_t length = setup_vsprintf(buffer, format, arguments);
    va_end(arguments);
    EXPECT_EQ(length, strlen(buffer));
    return buffer;
}

TEST(SetupFormatter, LaysOutNumbers) {
    struct {
        const char* format;
        int value;
        const char* expected;
    } cases[] = {
        {"%d", INT32_MIN, "-2147483648"}, {"%+5i", 42, "  +42"},    {"% d", 42, " 42"},
        {"%05d", -42, "-0042"},           {"%-05d|", 42, "42   |"}, {"%6.4d", -42, " -0042"},
        {"%06.4d", 42, "000042"},         {"%.d", 0, "0"},          {"%+u", -1, "4294967295"},
        {"%hd", 0x18000, "-32768"},       {"%hx", 0x1abcd, "abcd"}, {"%lX", 0x1abcd, "1ABCD"},
        {"%#08x", 0xab, "0x0000ab"},      {"%#6X", 0, "   0X0"},    {"%#Lo", -1, "037777777777"},
    };
    for (const auto& [format, value, expected] : cases)
        EXPECT_EQ(formatted(format, value), expected) << format;
}

TEST(SetupFormatter, HandlesTheOtherConversions) {
    EXPECT_EQ(formatted("%3c|%-3c|%05s|%-4.2s|", 'a', 'b', "cd", "efg"), "  a|b  |   cd|ef  |");
    EXPECT_EQ(formatted("%*d|%.*s|", -3, 1, -1, "gone"), "1  ||");
    EXPECT_EQ(formatted("%p %4p", pointer_to(0xabc), pointer_to(0xabc)), "00000ABC  ABC");
    EXPECT_EQ(formatted("%5% %3y %"), "% %y %");

    int so_far = 0;
    formatted("%4d%n tail", 1, &so_far);
    EXPECT_EQ(so_far, 4);
}

}  // namespace
