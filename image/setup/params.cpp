#include "setup/params.h"

#include "base/memory.h"
#include "machine/real_mode.h"

alignas(16) boot_params setup_params;

namespace {

// How loaders passed the command line before the header had a field for it.
struct old_cmdline_record {
    static constexpr u16 position = 0x20;
    static constexpr u16 valid = 0xa33f;

    u16 magic;
    u16 offset;
};
static_assert(offsetof(old_cmdline_record, offset) == 2);

// Where those loaders put the setup area, of which only setup_move_size bytes follow a move.
constexpr u16 old_setup_segment = 0x9000;

u32 old_style_cmdline() {
    const auto old = load<old_cmdline_record>(machine::object_at(old_cmdline_record::position));
    if (old.magic != old_cmdline_record::valid)
        return 0;
    if (old.offset < setup_params.hdr.setup_move_size)
        return machine::linear_address_of(old.offset);
    return far_pointer{old.offset, old_setup_segment}.linear();
}

}  // namespace

void adopt_loader_header() {
    setup_params.hdr = load<setup_header>(machine::object_at(offsetof(boot_params, hdr)));
    if (setup_params.hdr.cmd_line_ptr == 0)
        setup_params.hdr.cmd_line_ptr = old_style_cmdline();
}

bool loader_gave_heap() {
    return setup_params.hdr.loadflags & loadflag::can_use_heap;
}
