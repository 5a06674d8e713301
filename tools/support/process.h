// Child processes that never outlive their owner. Failures to start one throw.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

using command_line = std::vector<std::string>;

inline void append(command_line& command, const command_line& more) {
    command.insert(command.end(), more.begin(), more.end());
}

class process {
public:
    enum class streams { inherited, captured };

    // The child inherits `handed_on` besides its standard streams.
    process(const command_line& command, streams mode, std::span<const int> handed_on = {});
    process(const process&) = delete;
    ~process();

    // Standard output and standard error together, when captured.
    int output() const { return output_; }

    // The exit status, or 128 plus the number of a fatal signal.
    int wait();

private:
    pid_t id_ = 0;
    int output_ = -1;
};

struct command_result {
    int status;
    std::string output;
};

command_result run_command(const command_line& command);

// Returns the output, and throws with it unless the command succeeds.
std::string run_or_throw(const command_line& command);
