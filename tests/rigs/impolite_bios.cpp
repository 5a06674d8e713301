/*
 * Puts a wrapper in front of five BIOS services by patching the guest's memory through the
 * debugger. Each service gets its own copy of the handler, with its settings right behind the code
 * and a stack that grows down from the end of the same 4 KiB.
 */
#include "rigs/impolite_bios.h"

#include "base/memory.h"
#include "machine/real_mode.h"

extern "C" const u8 impolite_handler[], impolite_handler_end[];

namespace {

// Video, disk, system, keyboard and clock.
constexpr u8 services[] = {0x10, 0x13, 0x15, 0x16, 0x1a};

// In memory that neither QEMU's loader nor the BIOS uses.
constexpr u16 first_handler_segment = 0x6000;
constexpr u16 room_for_handler = 4 * KiB;

struct [[gnu::packed]] handler_settings {
    far_pointer real_handler;
    far_pointer own_stack;
    u16 victim_segment;
};

}  // namespace

void make_bios_impolite(debugger& cpu, u16 victim_segment) {
    far_pointer handler{0, first_handler_segment};
    for (const u8 service : services) {
        const u64 vector = service * sizeof(far_pointer);
        // The old vector must be read before it is replaced below. A second call would save the
        // wrappers themselves as the real handlers.
        const handler_settings settings{
            .real_handler = load<far_pointer>(cpu.read_memory(vector, sizeof(far_pointer)).data()),
            .own_stack = {room_for_handler, handler.segment},
            .victim_segment = victim_segment};
        byte_vector code(impolite_handler, impolite_handler_end);
        append(code, bytes_of(settings));
        cpu.write_memory(handler.linear(), code);
        cpu.write_memory(vector, bytes_of(handler));
        handler.segment += room_for_handler / paragraph_size;
    }
}
