/*
 * Saves the text screen, probes the cards and sets a video mode, asking the user again until one
 * works, then describes the result. The saved text returns if a card requests it.
 */
#include "setup/video/select.h"

#include "setup/params.h"
#include "setup/printf.h"
#include "setup/video/cards.h"
#include "setup/video/menu.h"
#include "setup/video/text_screen.h"
#include "setup/video/vesa_card.h"

namespace {

// Returns the number that worked.
u16 set_mode_or_ask(u16 mode) {
    for (;; mode = mode_number::ask) {
        if (mode == mode_number::ask)
            mode = video_mode_menu();
        if (set_video_mode(mode) == 0)
            return mode;
        setup_printf("Undefined video mode number: %x\n", mode);
    }
}

}  // namespace

void select_video_mode() {
    reset_heap();
    store_text_mode_state();
    save_text_screen();
    probe_video_cards(false);

    setup_params.hdr.vid_mode = set_mode_or_ask(setup_params.hdr.vid_mode);

    store_edid();
    // Setting a graphics mode has already described the screen. Restoring text relies on the new
    // size stored here.
    if (!video_state.graphics)
        store_text_mode_state();
    if (video_state.needs_restoring)
        restore_text_screen();
}
