// The kernel core for a module on the host: the stand-in core's own services, above a heap, locks,
// interrupt lines, ports and a clock that tests can watch and steer. A broken rule ends the
// program.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/services/network.h"
#include "nevra/module.h"

namespace sim {

using frame = std::vector<u8>;

struct core_state {
    // Without the lines' indentation: "error: eth0: ...\n".
    std::string log;

    // This many allocations succeed, the next one fails, and the later ones succeed again.
    std::optional<int> allocations_before_failure;
    u8 random_byte = 0;

    bool interrupts_off = false;
    int line_disable_depth = 0;  // There is a single line.
    int waits_for_handler = 0;
    int locks_held = 0;
    std::function<void()> before_unlock;

    std::function<u8(u16 port)> read_port;
    std::function<void(u8 value, u16 port)> write_port;

    unsigned long microseconds_waited = 0;
    int yields = 0;

    std::vector<frame> received;
    bool defer_received = false;  // Time-stamping takes the frames, and netif_rx must not.
    int software_stamps = 0;
};

extern core_state core;
extern std::atomic<long> blocks_in_use;
extern std::atomic<long> cloned_for_stamps;
extern thread_local unsigned this_cpu;

// Forgets all of the above that is not a matter of ownership.
void restart_core();

void require(bool rule_holds, const char* rule);

// The log so far, which is then emptied.
std::string take_log();

// These concern the one module in the program.
void set_parameter(std::string_view name, int value);
void enable_debug_lines(bool enabled);

}  // namespace sim
