// Boots the built image in QEMU, on the terminal, and succeeds when the core does.

#include <csignal>
#include <iostream>
#include <map>

#include "core/verdict.h"
#include "runner/bios_road.h"
#include "runner/guest.h"
#include "runner/image_file.h"
#include "runner/module_archive.h"
#include "support/hex.h"

namespace {

// Sorted, so the error from road_named lists the names in string order: 32, 64, bios, handover32,
// handover64, uefi, uefi32.
const std::map<std::string, road> roads_by_name = {
    {"bios", road::bios},
    {"32", road::protocol32},
    {"64", road::protocol64},
    {"uefi", road::uefi},
    {"uefi32", road::uefi32},
    {"handover64", road::handover64},
    {"handover32", road::handover32},
};

road road_named(const std::string& name) {
    if (const auto found = roads_by_name.find(name); found != roads_by_name.end())
        return found->second;
    std::string known;
    for (const auto& [known_name, _] : roads_by_name)
        known += " " + known_name;
    throw std::runtime_error("no road \"" + name + "\"; there are:" + known);
}

// The image runs first where it was loaded and then in its copy, so its symbols are given twice.
void wait_for_debugger(guest& machine) {
    const std::string address = "127.0.0.1:1234";
    const u64 load_address = machine.protocol.image_address;
    const u64 copy_base = image_file(machine.image).copy_base_for(load_address);

    std::ostringstream script;
    script << "symbol-file " << built::core << '\n';
    // This comparison needs every firmware road to stay at or after `uefi` in the enum.
    if (machine.entry >= road::uefi)
        std::cerr << "The firmware chooses the image's address, so its symbols are not loaded.\n";
    else
        for (const u64 base : {load_address, copy_base})
            script << "add-symbol-file " << built::image_symbols << " -o " << hex(base) << '\n';
    // The protocol roads place only the protected-mode part in memory, so the setup code has no
    // address there.
    if (machine.entry == road::bios)
        script << "add-symbol-file " << built::setup_symbols << " -o " << hex(qemu_setup_address)
               << '\n';
    script << "directory " << built::sources.string() << "\ntarget remote " << address << '\n';

    const path file = write_file(built::folder / "nevra.gdb", bytes_of_text(script.str()));
    std::cerr << "Waiting for: gdb -x " << file.string() << '\n'
              << "The core's symbols hold when the command line has \"nokaslr\".\n";
    // With -S the processor stands still until the debugger continues it, so breakpoints can be
    // set before the first instruction.
    append(machine.qemu_options, {"-S", "-gdb", "tcp:" + address});
}

// Starts from the whole-system guest and applies the arguments from left to right, so the last of
// a repeated option wins.
guest guest_for(std::span<char*> arguments) {
    guest machine;
    add_whole_system(machine);
    bool debug = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string option = arguments[i];
        // False for the last argument, so a closing --road or --append ends in the usage error.
        // Otherwise the next argument is taken whatever it looks like: --append --gdb sets the
        // command line to "--gdb".
        const bool has_value = i + 1 < arguments.size();
        if (option == "--gdb")
            debug = true;
        else if (option == "--road" && has_value)
            machine.entry = road_named(arguments[++i]);
        else if (option == "--append" && has_value)
            machine.cmdline = arguments[++i];
        else
            throw std::runtime_error("usage: run-image [--road ROAD] [--append TEXT] [--gdb]");
    }
    // Waits for the end of the loop because the debugger script depends on the road, which may be
    // named after --gdb.
    if (debug)
        wait_for_debugger(machine);
    return machine;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Declared before the process and so destroyed after it: QEMU is gone before its files are
        // removed.
        const scratch_folder folder;
        // QEMU starts before SIGINT is ignored here, since an ignored signal stays ignored across
        // fork and exec.
        process qemu(qemu_command(guest_for({argv + 1, argv + argc}), folder),
                     process::streams::inherited);
        // Ctrl-C ends QEMU; we stay to tidy up.
        std::signal(SIGINT, SIG_IGN);
        // The isa-debug-exit device turns a written value v into status 2v + 1, so zero, QEMU's
        // ordinary exit, is no success.
        if (qemu.wait() == emulator_status_for(verdict::success))
            return EXIT_SUCCESS;
        std::cerr << "run-image: the core did not report success\n";
    } catch (const std::exception& error) {
        std::cerr << "run-image: " << error.what() << '\n';
    }
    return EXIT_FAILURE;
}
