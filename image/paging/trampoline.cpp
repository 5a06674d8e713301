#include "paging/trampoline.h"

#include "base/address.h"
#include "base/c_library.h"
#include "base/memory.h"
#include "machine/long_mode.h"
#include "paging/trampoline_layout.h"
#include "runtime/encryption.h"

struct trampoline_blob {
    u8 code[TRAMPOLINE_CODE_SIZE];
    u16 patch_offset;  // Of the u32 in the code that must be increased by the copy's address.
};
extern "C" const trampoline_blob paging_switch_trampoline;

namespace {

// physical_mask still includes the encryption bit at this stage.
page_table& table_named_by(u64 entry) {
    return *pointer_to<page_table>(align_down(entry & physical_mask & ~sme_me_mask, page_size));
}

}  // namespace

bool five_levels_active() {
    return machine::read_cr4() & cr4::la57;
}

void install_trampoline(u64 address) {
    const trampoline_blob& blob = paging_switch_trampoline;
    memcpy(pointer_to(address), blob.code, sizeof blob.code);

    void* jump_target = pointer_to(address + blob.patch_offset);
    store<u32>(jump_target, load<u32>(jump_target) + low_half(address));
}

void build_five_level_top(page_table& top) {
    using namespace page_bit;
    top.fill(0);
    top[0] = address_of(&table_named_by(machine::read_cr3())) | present | writable | user |
             accessed | dirty;
}

page_table& first_four_level_table() {
    return table_named_by(table_named_by(machine::read_cr3())[0]);
}
