#include "firmware_stub/paging_switch.h"

#include "firmware_stub/memory.h"
#include "firmware_stub/memory_protection.h"
#include "firmware_stub/options.h"
#include "machine/long_mode.h"
#include "paging/levels.h"
#include "paging/trampoline.h"

namespace {

// The trampoline runs and loads its table in 32-bit mode.
constexpr u64 highest_reachable = UINT32_MAX;

struct trampoline_pages {
    std::array<u8, page_size> code;
    page_table scratch;
};

trampoline_pages* stub_trampoline;

constexpr u64 paging_switch_gdt[] = {0, code32_descriptor, code64_descriptor};

page_table& five_level_top() {
    build_five_level_top(stub_trampoline->scratch);
    return stub_trampoline->scratch;
}

page_table& four_level_top() {
    page_table& table = first_four_level_table();
    if (address_of(&table) <= highest_reachable)
        return table;
    return stub_trampoline->scratch = table;
}

}  // namespace

efi_status efi_setup_5level_paging() {
    constexpr u8 nop = 0x90;
    if (!firmware_is_64bit || !cpu_offers_five_levels())
        return efi_status::success;

    u64 pages;
    if (const efi_status status =
            alloc_pages_below(sizeof(trampoline_pages), &pages, highest_reachable);
        failed(status))
        return status;

    stub_trampoline = pointer_to<trampoline_pages>(pages);
    stub_trampoline->code.fill(nop);
    install_trampoline(pages);
    make_range_executable(pages, sizeof stub_trampoline->code);
    return efi_status::success;
}

void switch_paging_levels() {
    const bool want_five = !stub_opt_no5lvl;
    if (!stub_trampoline || want_five == five_levels_active())
        return;

    const page_table& top = want_five ? five_level_top() : four_level_top();
    machine::load_gdt({sizeof paging_switch_gdt - 1, address_of(paging_switch_gdt)});
    machine::call_code_at(address_of(stub_trampoline), address_of(&top));
}
