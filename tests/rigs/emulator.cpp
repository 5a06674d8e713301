#include "rigs/emulator.h"

#include <regex>

#include <fcntl.h>

#include "common/vga.h"
#include "support/hex.h"

namespace {

// A private mapping, so that all guests share the one file and none changes it.
command_line dirty_ram_options(const guest& machine) {
    const std::string size = std::to_string(dirty_ram_size / MiB) + "M";
    if (!machine.memory.starts_with(size))
        return {};
    const path file = built::folder / "tests/rigs/dirty-ram";
    return {"-object",
            "memory-backend-file,id=dirty,share=off,size=" + size + ",mem-path=" + file.string(),
            "-machine", "memory-backend=dirty"};
}

// A character device over an inherited socket, by the name that an option refers to.
std::string socket_device(const std::string& name, const socket_pair& link) {
    return "socket,id=" + name + ",fd=" + std::to_string(link.far_end());
}

}  // namespace

emulator::emulator(const guest& machine, start how)
    : qemu_(command_for(machine, how), process::streams::captured, inherited(machine, how)),
      serial_(fcntl(qemu_.output(), F_DUPFD_CLOEXEC, 0)) {
    monitor_link_.close_far_end();
    debugger_link_.close_far_end();
    try {
        if (how == start::stopped_in_debugger)
            debugger_.emplace(debugger_link_.take_near_end());
    } catch (const std::exception& why) {
        fail("starting QEMU", why);
    }
}

command_line emulator::command_for(const guest& machine, start how) {
    command_line command = qemu_command(machine, folder_);
    append(command, dirty_ram_options(machine));
    append(command, {"-chardev", socket_device("monitor", monitor_link_), "-mon",
                     "chardev=monitor,mode=control"});
    if (how == start::stopped_in_debugger)
        append(command, {"-S", "-chardev", socket_device("debugger", debugger_link_), "-gdb",
                         "chardev:debugger"});
    return command;
}

std::vector<int> emulator::inherited(const guest& machine, start how) const {
    std::vector<int> descriptors = machine.inherited;
    descriptors.push_back(monitor_link_.far_end());
    if (how == start::stopped_in_debugger)
        descriptors.push_back(debugger_link_.far_end());
    return descriptors;
}

void emulator::fail(const std::string& what, const std::exception& why) {
    throw std::runtime_error(what + ": " + why.what() + "; serial log:\n" + log());
}

std::string emulator::log() {
    serial_.take_in_pending();
    std::string text = serial_.history();
    std::erase(text, '\r');
    return text;
}

std::string emulator::wait_for(std::string_view text) {
    try {
        // On the wire, a carriage return comes before each line feed.
        const std::string marker = std::regex_replace(std::string(text), std::regex("\n"), "\r\n");
        std::string passed = serial_.read_through(marker);
        std::erase(passed, '\r');
        return passed;
    } catch (const std::exception& why) {
        fail("waiting for \"" + std::string(text) + "\"", why);
    }
}

core_report emulator::finish() {
    try {
        serial_.read_to_end();
    } catch (const std::exception& why) {
        fail("waiting for the guest to end", why);
    }
    return {qemu_.wait(), log()};
}

// Events come on the same socket, and are passed over.
std::string emulator::ask_monitor(const std::string& request) {
    if (!monitor_) {
        monitor_.emplace(monitor_link_.take_near_end());
        ask_monitor(R"({"execute": "qmp_capabilities"})");
    }
    monitor_->write(request + "\n");
    monitor_->read_through(R"({"return": )");
    return monitor_->read_through("\n");
}

std::string emulator::monitor(const std::string& command) {
    try {
        const std::string reply =
            ask_monitor(R"({"execute": "human-monitor-command", "arguments": {"command-line": ")" +
                        std::regex_replace(command, std::regex("\""), R"(\")") + R"("}})");
        return std::regex_replace(reply.substr(1, reply.rfind('"') - 1), std::regex(R"(\\r\\n)"),
                                  "\n");
    } catch (const std::exception& why) {
        fail("monitor command \"" + command + "\"", why);
    }
}

u64 emulator::instruction_count() {
    return report_line{ask_monitor(R"({"execute": "query-replay"})").substr(1)}.field(
        R"("icount":)");
}

byte_vector emulator::read_physical(u64 address, size_t size) {
    const path dump = folder_ / "memory";
    monitor("pmemsave " + hex(address) + " " + hex(size) + " \"" + dump.string() + "\"");
    return read_file(dump);
}

std::string emulator::screen_text(size_t columns, size_t rows) {
    const byte_vector cells = read_physical(colour_text_memory, columns * rows * sizeof(text_cell));
    std::string text;
    for (size_t row = 0; row < rows; ++row) {
        std::string line;
        for (size_t column = 0; column < columns; ++column)
            line += static_cast<char>(cells[(row * columns + column) * sizeof(text_cell)]);
        text += line.substr(0, line.find_last_not_of(' ') + 1) + '\n';
    }
    return text;
}

core_report boot(const guest& machine) {
    return emulator(machine).finish();
}
