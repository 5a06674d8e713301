/*
 * Hands the command line's address to the shared scanner, with 0 in place of an address at or
 * above 1 MiB: 0xfffff passes, 0x100000 does not.
 */
#include "setup/cmdline.h"

#include "common/cmdline_scan.h"
#include "setup/params.h"

namespace {

u32 reachable_cmdline() {
    const u32 address = setup_params.hdr.cmd_line_ptr;
    return address < 1 * MiB ? address : 0;
}

}  // namespace

int setup_cmdline_value(const char* option, char* buffer, int size) {
    return cmdline_get_value_at(reachable_cmdline(), option, buffer, size);
}

int setup_cmdline_flag(const char* option) {
    return cmdline_word_position_at(reachable_cmdline(), option);
}
