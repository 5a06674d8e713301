// A guest running in QEMU, for the length of a scope. Every wait is for an event, and fails after a
// long silence; it then throws with the serial log.
#pragma once

#include <optional>

#include "rigs/core_report.h"
#include "rigs/debugger.h"
#include "rigs/noise.h"
#include "runner/guest.h"

class emulator {
public:
    enum class start { running, stopped_in_debugger };

    explicit emulator(const guest& machine, start how = start::running);

    // Reads the serial port on through `text`, and returns what came since the last wait.
    std::string wait_for(std::string_view text);

    // Waits for the emulator to end.
    core_report finish();

    // All that the serial port has sent so far, without carriage returns.
    std::string log();

    // A command of QEMU's monitor, such as "nmi" or "sendkey ret", and its reply.
    std::string monitor(const std::string& command);

    // The instructions executed so far, in a guest started with "-icount".
    u64 instruction_count();

    byte_vector read_physical(u64 address, size_t size);

    // The colour text screen, a line for each row, without trailing blanks.
    std::string screen_text(size_t columns = 80, size_t rows = 25);

    debugger& debug() { return debugger_.value(); }

private:
    command_line command_for(const guest& machine, start how);
    std::vector<int> inherited(const guest& machine, start how) const;
    [[noreturn]] void fail(const std::string& what, const std::exception& why);
    std::string ask_monitor(const std::string& request);

    scratch_folder folder_;
    socket_pair monitor_link_;
    socket_pair debugger_link_;
    process qemu_;
    stream serial_;
    std::optional<stream> monitor_;
    std::optional<debugger> debugger_;
};

// Runs a guest to its end.
core_report boot(const guest& machine);
