/*
 * Starts commands by fork and exec, optionally collects their output through a pipe, and reaps
 * them. The constructor forks, `become` turns the child into the command, and wait gives its
 * status. A process destroyed before wait is killed and reaped. run_command and run_or_throw do
 * all of this in one call.
 */
#include "support/process.h"

#include <csignal>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int status_not_started = 127;
constexpr int status_for_signals = 128;

[[noreturn]] void become(const command_line& command, int output, std::span<const int> handed_on) {
    // Has the kernel kill the child when the parent dies without running destructors; the setting
    // normally survives exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Clears close-on-exec, in the child only, so that the parent's descriptors keep their flags.
    for (const int descriptor : handed_on)
        fcntl(descriptor, F_SETFD, 0);
    if (output >= 0) {
        dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        // A dup2 onto the descriptor itself keeps its close-on-exec flag.
        for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            fcntl(standard, F_SETFD, 0);
    }

    std::vector<char*> arguments;
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    std::perror(arguments[0]);
    // Skips exit handlers and the flushing of buffers copied from the parent, which would
    // otherwise be written twice.
    _exit(status_not_started);
}

}  // namespace

process::process(const command_line& command, streams mode, std::span<const int> handed_on) {
    int ends[2] = {-1, -1};
    if (mode == streams::captured && pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    id_ = fork();
    if (id_ < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (id_ == 0)
        become(command, ends[1], handed_on);

    // The parent must also drop its copy of the writing end, or reading would never reach the end
    // of the output.
    output_ = ends[0];
    if (mode == streams::captured)
        close(ends[1]);
}

process::~process() {
    if (id_ != 0) {
        kill(id_, SIGKILL);
        wait();
    }
    if (output_ >= 0)
        close(output_);
}

int process::wait() {
    // Forgets the child before reaping it, so the destructor cannot signal a number that the
    // system may have reused. Call wait only once.
    const pid_t id = std::exchange(id_, 0);
    int status = 0;
    while (waitpid(id, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : status_for_signals + WTERMSIG(status);
}

command_result run_command(const command_line& command) {
    process child(command, process::streams::captured);
    std::string output;
    char chunk[BUFSIZ];
    // Reads to the end before waiting: a child blocked on a full pipe would never exit.
    for (ssize_t size; (size = read(child.output(), chunk, sizeof chunk)) > 0;)
        output.append(chunk, size);
    return {child.wait(), output};
}

std::string run_or_throw(const command_line& command) {
    const auto [status, output] = run_command(command);
    if (status != 0)
        throw std::runtime_error(command[0] + " failed: " + output);
    return output;
}
