/*
 * Finds, sets and describes the modes of the VESA BIOS. The probe fills controller once and walks
 * the BIOS's mode list, querying each number into the shared mode_info to decide whether it can be
 * offered. Setting a mode queries it again, because mode_info holds whichever mode was asked about
 * last, and the frame buffer's description is copied from there. The EDID step relies on the
 * version that the probe left in controller.
 */
#include "setup/video/vesa_card.h"

#include "base/c_library.h"
#include "formats/vbe.h"
#include "machine/real_mode.h"
#include "setup/params.h"
#include "setup/video/text_screen.h"

namespace {

constexpr bios_function get_controller_info{bios_video, 0x4f00};
constexpr bios_function get_mode_info{bios_video, 0x4f01};
constexpr bios_function set_mode{bios_video, 0x4f02};
constexpr bios_function set_dac_width{bios_video, 0x4f08};
constexpr bios_function get_protected_mode_interface{bios_video, 0x4f0a};
constexpr bios_function display_data_channel{bios_video, 0x4f15};

constexpr u16 version_with_mode_sizes = 0x0102;
constexpr u16 version_with_edid = 0x0200;

screen_info& screen = setup_params.screen_info;

vbe_controller_info controller;
vbe_mode_info mode_info;

bool succeeds(bios_function function, const bios_arguments& arguments) {
    return ask_bios(function, arguments).ax == vbe_success;
}

bool query_controller() {
    return succeeds(get_controller_info, {.di = machine::offset_of(&controller)}) &&
           controller.signature == signature("VESA") &&
           controller.version >= version_with_mode_sizes;
}

// Cleared first, so that a field the BIOS leaves alone reads as zero and not as the previous
// mode's value.
bool query_mode(u16 number) {
    mode_info = {};
    return succeeds(get_mode_info, {.cx = number, .di = machine::offset_of(&mode_info)});
}

bool is_text_mode() {
    using namespace vbe_attribute;
    constexpr u16 needed = supported | bios_output;
    // The mask includes the graphics bit but the expected value does not, so a mode passes only
    // with that bit clear.
    return (mode_info.attributes & (needed | graphics)) == needed;
}

bool is_linear_graphics_mode() {
    using namespace vbe_attribute;
    constexpr u16 needed = supported | colour | graphics | linear_frame_buffer;
    return (mode_info.attributes & needed) == needed;
}

bool has_plain_pixels() {
    return mode_info.planes == 1 && (mode_info.memory_model == vbe_memory_model::packed_pixel ||
                                     mode_info.memory_model == vbe_memory_model::direct_colour);
}

// Numbers from vesa_count up are skipped before the BIOS is asked. The id is the VBE number plus
// first_vesa, which set_vesa_mode subtracts again. Text modes are listed without a depth.
void list_if_usable(u16 number, growing_mode_list& list) {
    if (number >= mode_number::vesa_count || !query_mode(number))
        return;
    const u16 id = mode_number::first_vesa + number;
    if (is_text_mode())
        list.add({id, mode_info.width, mode_info.height});
    else if (is_linear_graphics_mode() && has_plain_pixels())
        list.add({id, mode_info.width, mode_info.height, mode_info.bits_per_pixel});
}

// Returns the bits for each colour of the palette.
u8 widen_dac() {
    constexpr u8 standard_width = 6;
    constexpr u8 full_width = 8;
    if (!(controller.capabilities & vbe_controller_info::switchable_dac))
        return standard_width;
    // BH asks for 8 bits, and the BIOS answers in BH with the width it really set, so the reply is
    // used and not the request.
    const bios_reg_frame reply = ask_bios(set_dac_width, {.bx = register_pair(full_width, 0)});
    return reply.ax == vbe_success ? reply.bh : standard_width;
}

void store_colour_layout() {
    constexpr u8 deepest_palette_mode = 8;
    // Palette modes have no colour fields in the pixel, so all four get the DAC's width as their
    // size and position 0.
    if (mode_info.bits_per_pixel <= deepest_palette_mode)
        mode_info.red = mode_info.green = mode_info.blue = mode_info.spare = {.size = widen_dac()};

    screen.red_size = mode_info.red.size;
    screen.red_pos = mode_info.red.position;
    screen.green_size = mode_info.green.size;
    screen.green_pos = mode_info.green.position;
    screen.blue_size = mode_info.blue.size;
    screen.blue_pos = mode_info.blue.position;
    screen.rsvd_size = mode_info.spare.size;
    screen.rsvd_pos = mode_info.spare.position;
}

void store_protected_mode_interface() {
    const bios_reg_frame reply = ask_bios(get_protected_mode_interface);
    if (reply.ax != vbe_success)
        return;
    screen.vesapm_seg = reply.es;
    screen.vesapm_off = reply.di;
}

void store_frame_buffer() {
    constexpr u8 vesa_frame_buffer = 0x23;
    screen.orig_video_isVGA = vesa_frame_buffer;
    screen.vesa_attributes = mode_info.attributes;
    screen.lfb_linelength = mode_info.bytes_per_scan_line;
    screen.lfb_width = mode_info.width;
    screen.lfb_height = mode_info.height;
    screen.lfb_depth = mode_info.bits_per_pixel;
    screen.pages = mode_info.image_pages;
    screen.lfb_base = mode_info.frame_buffer;
    // VBE counts memory in blocks of 64 KiB, so 256 here means 16 MiB.
    screen.lfb_size = controller.total_memory;
    store_colour_layout();
    store_protected_mode_interface();
}

}  // namespace

card_offer probe_vesa_card() {
    growing_mode_list list;
    if (query_controller()) {
        // The list is reached through a far pointer that the BIOS chose, hence the reads by
        // physical address. The walk ends at the end mark or when the list has no room left. If
        // the controller query failed, the offer has no modes.
        u32 next = far_pointer{controller.mode_list_offset, controller.mode_list_segment}.linear();
        for (; list.has_room(); next += sizeof(u16)) {
            const u16 number = machine::read_physical_word(next);
            if (number == vbe_end_of_modes)
                break;
            list_if_usable(number, list);
        }
    }
    return {"VESA", list.modes()};
}

// Returns 0 once the mode is set and -1 otherwise. video_state and screen_info change only after
// the BIOS has accepted the mode, so a failure leaves the old description standing.
int set_vesa_mode(const video_mode_entry& mode) {
    constexpr u16 use_linear_frame_buffer = bit(14);

    const u16 number = mode.mode_id - mode_number::first_vesa;
    if (!query_mode(number))
        return -1;
    const bool graphics = is_linear_graphics_mode();
    if (!graphics && !is_text_mode())
        return -1;
    // Bit 14 asks for the linear frame buffer: mode 0x118 is requested as 0x4118. Text modes go
    // without it.
    const u16 request = graphics ? number | use_linear_frame_buffer : number;
    if (!succeeds(set_mode, {.bx = request}))
        return -1;

    video_state.graphics = graphics;
    if (graphics)
        store_frame_buffer();
    else
        note_new_text_mode(mode.cols, mode.rows);
    return 0;
}

void store_edid() {
    constexpr u8 filler = 0x13;
    constexpr u16 report_abilities = 0;
    constexpr u16 read_edid = 1;

    edid_info& edid = setup_params.edid_info;
    // Filled beforehand, so that the block has known contents when the BIOS is too old or does not
    // offer the display data channel.
    memset(&edid, filler, sizeof edid);
    if (controller.version >= version_with_edid &&
        succeeds(display_data_channel, {.bx = report_abilities, .null_es = true}))
        ask_bios(display_data_channel, {.bx = read_edid, .di = machine::offset_of(&edid)});
}
