/*
 * Writes a random word through the current tables and reads it back through the new ones, to see
 * that both treat encryption alike.
 */
#include "cc_guest/sev/cbit_check.h"

#include "base/storage.h"
#include "machine/long_mode.h"
#include "machine/sev.h"
#include "runtime/encryption.h"

SURVIVES_MOVE u64 cbit_check_word = 0;

namespace {

u64 draw_random() {
    for (;;)
        if (const std::optional<u64> value = machine::read_random())
            return *value;
}

}  // namespace

u64 check_cbit_after_cr3_switch(u64 top_table) {
    // Without encryption there is no bit to prove.
    if (sme_me_mask == 0 || sev_status_bits == 0)
        return top_table;

    // A global translation would outlive the switch, and answer in place of the new tables.
    const u64 control = machine::read_cr4();
    machine::write_cr4(control & ~cr4::global_pages);
    // Random, so that the hypervisor cannot foresee which value would pass.
    const u64 written = draw_random();
    cbit_check_word = written;
    const u64 seen = machine::read_through_tables(top_table, cbit_check_word);
    machine::write_cr4(control);

    if (seen != written)
        machine::halt_without_stack();
    return top_table;
}
