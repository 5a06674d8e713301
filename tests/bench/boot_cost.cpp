#include "bench/boot_cost.h"

#include "base/memory.h"
#include "rigs/emulator.h"
#include "runner/image_file.h"
#include "runtime/image_sizes.h"
#include "support/elf_file.h"

namespace {

constexpr u8 unused_stack = 0xa5;

// From the first instruction of a routine.
u64 return_address(debugger& debug) {
    return load<u64>(debug.read_memory(debug.read(guest_register::rsp), sizeof(u64)).data());
}

}  // namespace

boot_cost measure_boot(const path& image, const path& symbols) {
    const guest machine{.entry = road::protocol32,
                        .image = image,
                        .cpu = "max",
                        .qemu_options = {"-icount", "shift=0,sleep=off"}};
    const u64 copy_base = image_file(image).copy_base_for(machine.protocol.image_address);
    const auto moved = [&, elf = elf_file(read_file(symbols))](std::string_view name) {
        return copy_base + elf.address_of_symbol(name);
    };
    const u64 stack_bottom = moved("boot_stack_top") - BOOT_STACK_SIZE;

    emulator vm(machine, emulator::start::stopped_in_debugger);
    debugger& debug = vm.debug();
    const auto count_at = [&](u64 address) {
        debug.run_to(address);
        return vm.instruction_count();
    };

    const u64 at_entry = count_at(machine.protocol.image_address);
    // The first call after the stack was cleared; its return address is all that the stack holds.
    debug.run_to(moved("install_decompressor_idt"));
    debug.write_memory(stack_bottom, byte_vector(BOOT_STACK_SIZE - sizeof(u64), unused_stack));

    debug.run_to(moved("decompressor_main"));
    const u64 after_main = return_address(debug);
    const u64 before_unpacking = count_at(moved("unpack_kernel_image"));
    const u64 after_unpacking = count_at(return_address(debug));
    debug.run_to(after_main);
    const u64 at_core = count_at(debug.read(guest_register::rax));

    const byte_vector stack = debug.read_memory(stack_bottom, BOOT_STACK_SIZE);
    const auto deepest = std::ranges::find_if(stack, [](u8 byte) { return byte != unused_stack; });

    debug.detach();
    if (const core_report report = vm.finish(); !report.succeeded())
        throw std::runtime_error("the core did not arrive intact:\n" + report.log);
    return {.instructions = at_core - at_entry,
            .instructions_unpacking = after_unpacking - before_unpacking,
            .deepest_stack = static_cast<u64>(stack.end() - deepest)};
}
