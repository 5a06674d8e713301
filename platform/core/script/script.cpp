#include "core/script/script.h"

#include <algorithm>

#include "core/modules/archive.h"
#include "core/modules/loader.h"
#include "core/modules/refusal.h"
#include "core/runtime/clock.h"
#include "core/runtime/heap.h"
#include "core/runtime/interrupt_lines.h"
#include "core/runtime/processor.h"
#include "core/script/commands.h"

namespace {

constexpr size_t longest_line = 255;

constinit std::span<const u8> archive;

bool command_load(arguments words) {
    const auto file = file_in(archive, words[0]);
    return file ? load_module(*file, words.subspan(1)) : refuse("no file %s", words[0]);
}

constexpr struct command {
    std::string_view name;
    size_t fewest_arguments;
    bool (*run)(arguments words);
} commands[] = {
    {"load", 1, command_load},
    {"unload", 1, [](arguments words) { return unload_module(words[0]); }},
    {"debug", 1, [](arguments words) { return enable_debug_lines(words[0]); }},
    {"up", 1, command_up},
    {"show", 1, command_show},
    {"join", 2, command_join},
    {"send", 3, command_send},
    {"exchange", 3, command_exchange},
    {"link", 2, command_link},
    {"unlink", 1, command_unlink},
    {"attach", 1, command_attach},
    {"detach", 0, command_detach},
    {"ports", 0, command_ports},
};

bool run_command(arguments words) {
    for (const auto& [name, fewest_arguments, run] : commands)
        if (words.size() > fewest_arguments && words.front() == name)
            return run(words.subspan(1));
    return refuse("unknown command, or too few arguments");
}

// Cuts the line up in place.
bool run_words_of(std::span<char> line) {
    const char* words[longest_line / 2 + 1];
    size_t count = 0;
    std::ranges::replace(line, ' ', '\0');
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] != '\0' && (i == 0 || line[i - 1] == '\0'))
            words[count++] = &line[i];
    return run_command({words, count});
}

bool goes_as_expected(std::span<const u8> text) {
    if (text.size() > longest_line)
        return refuse("a line is too long");
    char line[longest_line + 1]{};
    std::ranges::copy(text, line);

    const bool is_command = !text.empty() && text.front() != '#';
    print("%s%s\n", is_command ? "> " : "", line);
    if (!is_command)
        return true;

    const bool expects_refusal = text.front() == '!';
    if (run_words_of(std::span(line, text.size()).subspan(expects_refusal)) != expects_refusal)
        return true;
    print("  UNEXPECTED\n");
    return false;
}

bool run_lines(std::span<const u8> script) {
    bool as_expected = true;
    for (auto start = script.begin(); start != script.end();) {
        const auto end = std::find(start, script.end(), '\n');
        as_expected &= goes_as_expected({start, end});
        start = end == script.end() ? end : end + 1;
    }
    return as_expected;
}

// Modules, devices, frames and port claims all live in blocks of the heap.
bool nothing_is_left() {
    print("  left behind: blocks %lu lines %u\n", blocks_in_use(), lines_in_use());
    return blocks_in_use() == 0 && lines_in_use() == 0;
}

}  // namespace

bool run_initrd_script(memory_region initrd) {
    archive = {pointer_to<const u8>(initrd.start), initrd.size};
    const auto script = file_in(archive, script_name);
    if (!script)
        return true;

    take_over_processor();
    start_interrupt_lines();
    start_clock();
    const bool as_expected = run_lines(*script);
    stop_clock();
    disable_interrupts();
    return nothing_is_left() && as_expected;
}
