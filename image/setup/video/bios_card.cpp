#include "setup/video/bios_card.h"

#include "setup/params.h"
#include "setup/video/cards.h"
#include "setup/video/registers.h"
#include "setup/video/text_screen.h"

namespace {

// Those below are the standard ones.
constexpr u8 first_vendor_mode = 0x14;

u8 original_mode() {
    return setup_params.screen_info.orig_video_mode;
}

// A BIOS does not say when it lacks a mode, and may set some other one.
bool try_mode(u8 mode) {
    ask_bios(set_display_mode.with(mode));
    const u8 result = display_mode_in(ask_bios(get_display_mode));
    video_state.needs_restoring = true;

    if (result != mode && result != original_mode())
        ask_bios(set_display_mode.with(original_mode()));
    return result == mode;
}

mode_list find_text_modes() {
    growing_mode_list list;
    for (u8 mode = first_vendor_mode; mode < mode_number::bios_count && list.has_room(); ++mode) {
        const u16 id = mode_number::first_bios + mode;
        if (!mode_is_listed(id) && try_mode(mode) && registers_show_text_mode())
            list.add({id, bios_text_cols(), bios_text_rows()});
    }
    try_mode(original_mode());
    return list.modes();
}

}  // namespace

card_offer probe_bios_card() {
    return {"BIOS", video_state.adapter == adapter_kind::cga ? mode_list{} : find_text_modes()};
}

int set_bios_mode(const video_mode_entry& mode) {
    return try_mode(low_byte(mode.mode_id)) ? 0 : -1;
}
