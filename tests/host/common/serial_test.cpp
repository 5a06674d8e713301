#include <gmock/gmock.h>

#include "common/serial_options.h"
#include "common/uart.h"
#include "rigs/simulated_image.h"
#include "runtime/cmdline.h"

namespace {

TEST(SerialOption, ChoosesPortAndRate) {
    struct {
        const char* line;
        serial_choice expected;
        u16 present_divisor = 0;
    } cases[] = {
        {"earlyprintk=serial", {0x3f8, 9600}},
        {"earlyprintk=serial,57600", {0x3f8, 57600}},
        {"earlyprintk=serial,ttyS1", {0x2f8, 9600}},
        {"earlyprintk=serial,ttyS7,115200", {0x3f8, 115200}},
        {"earlyprintk=ttyS1,115200", {0x2f8, 115200}},
        {"earlyprintk=,ttyS1,0", {0x2f8, 9600}},
        {"earlyprintk=ttyS0,1200 earlyprintk=ttyS", {0x3f8, 9600}},
        {"earlyprintk=serial,0x2e8,115200", {0x2e8, 115200}},
        {"earlyprintk=serial,0x,1200", {0x3f8, 9600}},
        {"earlyprintk=serial,,1200", {0x3f8, 1200}},
        {"earlyprintk=serial0x2e8", {0x3f8, 744}},
        {"earlyprintk=serial,0x100000000", {0x3f8, 9600}},
        {"earlyprintk=ttyS1 console=uart,io,0x3e8,300", {0x2f8, 9600}},
        {"earlyprintk=0x2e8 console=uart8250,io,0x3f8,115200n8", {0x3f8, 115200}},
        {"console=uart,io,760,0", {0x2f8, 9600}},
        {"console=uart,io,0x3f8", {0x3f8, 300}, 384},
        {"console=uart,io,0x3f8", {0x3f8, 9600}, 0},
        {"earlyprintk=vga", {}},
        {"console=uart,io,0,9600", {}},
        {"console=uart8250,mmio,0x3f8,9600", {}},
        {"console=uart,io,0x3f8,9600 console=tty0", {}},
    };
    for (const auto& [line, expected, present_divisor] : cases) {
        sim::decompressor pc(line);
        pc.serial.divisor = present_divisor;
        EXPECT_EQ(choose_serial_console(cmdline_get_value), expected) << line;
        EXPECT_EQ(pc.serial.line_control, 0) << line;
    }
}

TEST(Uart, IsProgrammedInOrder) {
    sim::decompressor pc;
    uart_configure(0x3f8, 300);
    const std::vector<sim::port_write> expected = {{0x3fb, 0x03}, {0x3f9, 0},    {0x3fa, 0},
                                                   {0x3fc, 0x03}, {0x3fb, 0x83}, {0x3f8, 0x80},
                                                   {0x3f9, 0x01}, {0x3fb, 0x03}};
    EXPECT_EQ(sim::pc.port_writes, expected);
}

TEST(Uart, APortThatNeverGetsReadyOnlyDelays) {
    sim::decompressor pc;
    int polls = 0;
    sim::attach(0x2fd, 1, {.read = [&](u16) { return ++polls, u8{0}; }});
    uart_send(0x2f8, 'x');
    EXPECT_EQ(polls, 65535);
    EXPECT_THAT(sim::pc.port_writes, testing::ElementsAre(sim::port_write{0x2f8, 'x'}));
}

}  // namespace
