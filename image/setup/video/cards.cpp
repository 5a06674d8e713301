#include "setup/video/cards.h"

#include <utility>

#include "setup/video/bios_card.h"
#include "setup/video/registers.h"
#include "setup/video/text_screen.h"
#include "setup/video/vesa_card.h"
#include "setup/video/vga_card.h"

std::array<video_card_record, 3> video_cards = {{
    {.probe = probe_vga_card, .set_mode = set_vga_mode},
    {.probe = probe_vesa_card,
     .set_mode = set_vesa_mode,
     .first_unlisted = mode_number::first_vesa,
     .unlisted_count = mode_number::vesa_count},
    {.probe = probe_bios_card,
     .set_mode = set_bios_mode,
     .only_after_scan = true,
     .first_unlisted = mode_number::first_bios,
     .unlisted_count = mode_number::bios_count},
}};

namespace {

int set_unlisted_mode(u16 key) {
    for (const video_card_record& card : video_cards)
        if (key >= card.first_unlisted && key < card.first_unlisted + card.unlisted_count)
            return card.set_mode({.mode_id = key});
    return -1;
}

int find_and_set_mode(u16 key) {
    int position = 0;
    for (const video_card_record& card : video_cards) {
        for (const video_mode_entry& mode : card.offer.modes) {
            if ((mode.has_menu_position() && key == position) || key == mode.mode_id ||
                key == mode.number_by_size())
                return card.set_mode(mode);
            position += mode.has_menu_position();
        }
    }
    return set_unlisted_mode(key);
}

void recalculate_vertical_size() {
    const int rows = video_state.forced_rows != 0 ? video_state.forced_rows : bios_text_rows();
    write_crtc(crtc::vertical_retrace_end,
               read_crtc(crtc::vertical_retrace_end) & ~crtc::write_protect);
    const display_end end(rows * low_byte(bios_font_height()));
    write_crtc(crtc::vertical_display_end, end.low_bits());
    write_crtc(crtc::overflow, end.merged_into(read_crtc(crtc::overflow)));
}

}  // namespace

void probe_video_cards(bool scan) {
    static bool probed[2];
    if (std::exchange(probed[scan], true))
        return;
    for (video_card_record& card : video_cards)
        if (card.only_after_scan == scan)
            card.offer = card.probe();
}

bool mode_is_listed(u16 mode_id) {
    for (const video_card_record& card : video_cards)
        for (const video_mode_entry& mode : card.offer.modes)
            if (mode.mode_id == mode_id)
                return true;
    return false;
}

int set_video_mode(u16 mode) {
    if (mode == mode_number::current)
        return 0;
    if (mode == mode_number::normal)
        mode = mode_number::text_80x25;
    if (mode == mode_number::extended)
        mode = mode_number::text_small_font;

    if (find_and_set_mode(mode & ~mode_number::recalculate_flag) != 0)
        return -1;
    if (mode & mode_number::recalculate_flag)
        recalculate_vertical_size();
    return 0;
}
