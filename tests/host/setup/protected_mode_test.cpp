#include <gmock/gmock.h>

#include "base/memory.h"
#include "rigs/simulated_bios.h"
#include "setup/a20.h"
#include "setup/protected_mode.h"

namespace {

using testing::ElementsAre;
using writes = std::vector<sim::port_write>;

constexpr u32 test_cell = 0x200;

TEST(A20Gate, IsOpenedByTheGentlestMethodThatWorks) {
    enum method { already_open, bios, controller, fast_gate };
    enum controller_kind { ready, absent, stuck };
    const writes by_controller = {{0x64, 0xd1}, {0x60, 0xdf}, {0x64, 0xff}};
    const writes by_fast_gate = {{0x92, 0x42}};
    const writes by_both = {{0x64, 0xd1}, {0x60, 0xdf}, {0x64, 0xff}, {0x92, 0x42}};
    struct {
        method works;
        u32 lag;  // In delays, from the request to the open gate.
        controller_kind kbc;
        writes expected;
        int status_readings;
    } cases[] = {
        {already_open, 0, ready, {}, 0},
        {bios, 30, ready, {}, 0},
        {bios, 60, ready, {}, 2},
        {controller, 1, ready, by_controller, 9},
        {controller, 2'000'000, ready, by_controller, 9},
        {fast_gate, 1, ready, by_both, 9},
        {fast_gate, 2'000'000, absent, by_fast_gate, 32},
        {fast_gate, 1, stuck, by_fast_gate, 100'000},
    };
    for (const auto& board : cases) {
        SCOPED_TRACE(&board - cases);
        sim::bios_machine machine;
        machine.start_program();
        machine.keep_delays_off_the_record();
        const auto opens_for = [&](method tried) {
            if (board.works == tried)
                machine.open_a20_after(board.lag);
        };
        machine.a20_open = board.works == already_open;
        machine.on(bios_system, 0x2401, [&](bios_reg_frame&) { opens_for(bios); });

        // It starts with a key to deliver, and is busy for one reading after each byte.
        int status_readings = 0;
        bool has_key = true;
        bool busy = false;
        const auto read = [&](u16 port) -> u8 {
            has_key &= port != 0x60;
            status_readings += port == 0x64;
            if (board.kbc != ready)
                return board.kbc == absent ? 0xff : 0x02;
            return has_key | std::exchange(busy, false) << 1;
        };
        const auto write = [&](u16 port, u8) {
            EXPECT_FALSE(std::exchange(busy, true));
            if (port == 0x60)
                opens_for(controller);
        };
        sim::attach(0x60, 5, {read, write});
        sim::attach(0x92, 1, {[](u16) { return 0x41; }, [&](u16, u8) { opens_for(fast_gate); }});

        // The mirror holds, by chance, the first value that the probe writes.
        store(&sim::physical_byte(test_cell), u32{0x1234});
        store(&sim::physical_byte(1 * MiB + test_cell), u32{0x1235});

        EXPECT_EQ(open_a20_gate(), 0);
        EXPECT_EQ(sim::pc.port_writes, board.expected);
        EXPECT_EQ(status_readings, board.status_readings);
        EXPECT_EQ(machine.calls_of(bios_system, 0x2401), board.works != already_open);
        EXPECT_EQ(load<u32>(&sim::physical_byte(test_cell)), 0x1234U);
    }
}

TEST(A20Gate, StopsTheBootWhenItNeverOpens) {
    sim::bios_machine machine;
    machine.start_program();
    machine.keep_delays_off_the_record();
    machine.a20_open = false;

    EXPECT_EQ(sim::run(leave_real_mode), sim::outcome::halted);
    EXPECT_EQ(machine.screen, "A20 gate not responding, unable to boot...\n");
    EXPECT_EQ(machine.calls_of(bios_system, 0x2401), 255);
    EXPECT_FALSE(machine.interrupts_enabled);
}

TEST(LeavingRealMode, QuietsTheMachineOrLetsTheLoaderDoIt) {
    for (const u32 hook : {0U, 0x8000'0010U}) {
        sim::bios_machine machine;
        machine.header.realmode_swtch = hook;
        machine.header.code32_start = 32 * MiB;
        machine.start_program();
        sim::pc.idt.size = 0x3ff;
        ASSERT_EQ(sim::run(leave_real_mode), sim::outcome::entered_core);

        const sim::port_write delay{machine.delay_port, 0};
        writes expected = {delay,        {0xf0, 0}, delay,        {0xf1, 0}, delay,
                           {0xa1, 0xff}, delay,     {0x21, 0xfb}, delay};
        if (!hook)
            expected.insert(expected.begin(), {{0x70, 0x80}, delay});
        EXPECT_EQ(sim::pc.port_writes, expected);
        EXPECT_EQ(machine.far_calls, std::vector<u32>(hook != 0, hook));
        EXPECT_EQ(machine.interrupts_enabled, hook != 0);

        EXPECT_EQ(machine.entered_at, 32 * MiB);
        EXPECT_EQ(u16{sim::pc.idt.size}, 0);
        EXPECT_EQ(u16{machine.gdt.size}, 0x27);
        EXPECT_THAT((load<std::array<u64, 5>>(machine.object_at(machine.gdt.address))),
                    ElementsAre(0, 0, 0x00cf9b000000ffff, 0x00cf93000000ffff, 0x0000890010000067));
    }
}

}  // namespace
