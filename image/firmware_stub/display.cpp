#include "firmware_stub/display.h"

#include <bit>

#include "firmware_stub/display_modes.h"
#include "firmware_stub/handle_list.h"

namespace {

constexpr u8 video_type_efi = 0x70;

namespace video_capability {
constexpr u32 skip_quirks = bit(0);
constexpr u32 base_above_4g = bit(1);
}  // namespace video_capability

struct display {
    efi_handle handle;
    efi_graphics_output* gop;
};

// The mark has no record, so only the status tells.
bool shows_console(efi_handle handle) {
    efi_console_out_device* mark;
    return !failed(open_protocol(handle, mark));
}

// The console's own display if it has a frame buffer, or else the first that has one.
display choose_display(const handle_list& handles) {
    display first{};
    for (const efi_handle handle : handles) {
        efi_graphics_output* gop;
        if (failed(open_protocol(handle, gop)) || !current_mode_info(gop).has_frame_buffer())
            continue;
        if (shows_console(handle))
            return {handle, gop};
        if (!first.gop)
            first = {handle, gop};
    }
    return first;
}

gop_pixel_masks masks_of(const gop_mode_info& info) {
    if (info.pixel_format == gop_pixel_format::rgb)
        return {.red = 0xff, .green = 0xff00, .blue = 0xff0000, .reserved = 0xff000000};
    if (info.pixel_format == gop_pixel_format::bgr)
        return {.red = 0xff0000, .green = 0xff00, .blue = 0xff, .reserved = 0xff000000};
    return info.pixel_information;
}

void mask_to_field(u32 mask, u8& position, u8& size) {
    position = mask == 0 ? 0 : static_cast<u8>(std::countr_zero(mask));
    size = static_cast<u8>(std::bit_width(mask) - position);
}

void describe_pixels(const gop_mode_info& info, screen_info& screen) {
    const gop_pixel_masks masks = masks_of(info);
    mask_to_field(masks.red, screen.red_pos, screen.red_size);
    mask_to_field(masks.green, screen.green_pos, screen.green_size);
    mask_to_field(masks.blue, screen.blue_pos, screen.blue_size);
    mask_to_field(masks.reserved, screen.rsvd_pos, screen.rsvd_size);
    screen.lfb_depth = screen.red_size + screen.green_size + screen.blue_size + screen.rsvd_size;
    screen.lfb_linelength = static_cast<u16>(screen.lfb_depth * info.pixels_per_scan_line / 8);
}

void describe_frame_buffer(const efi_graphics_output* gop, screen_info& screen) {
    const gop_mode_info& info = current_mode_info(gop);
    const u64 base = FIRMWARE_FIELD(mode_state_of(gop), frame_buffer_base);

    screen.orig_video_isVGA = video_type_efi;
    screen.lfb_width = static_cast<u16>(info.horizontal_resolution);
    screen.lfb_height = static_cast<u16>(info.vertical_resolution);
    screen.lfb_base = low_half(base);
    screen.ext_lfb_base = high_half(base);
    screen.pages = 1;
    describe_pixels(info, screen);
    screen.lfb_size = u32{screen.lfb_linelength} * screen.lfb_height;
    screen.capabilities |= video_capability::skip_quirks;
    if (screen.ext_lfb_base != 0)
        screen.capabilities |= video_capability::base_above_4g;
}

const efi_edid* open_edid(efi_handle handle) {
    efi_edid_active* active;
    if (!failed(open_protocol(handle, active)))
        return active;
    efi_edid_discovered* discovered;
    open_protocol(handle, discovered);
    return discovered;
}

edid_info read_edid(efi_handle handle) {
    const efi_edid* protocol = open_edid(handle);
    if (!protocol || FIRMWARE_FIELD(protocol, size_of_edid) < sizeof(edid_info))
        return {};
    const auto* edid = pointer_to<edid_info>(FIRMWARE_FIELD(protocol, edid));
    return edid ? *edid : edid_info{};
}

}  // namespace

efi_status configure_display(screen_info* screen, edid_info* edid) {
    const handle_list handles(efi_graphics_output::guid);
    if (failed(handles.status()))
        return handles.status();
    const auto [handle, gop] = choose_display(handles);
    if (!gop)
        return efi_status::not_found;

    apply_efifb_request(gop);
    if (screen)
        describe_frame_buffer(gop, *screen);
    if (edid)
        *edid = read_edid(handle);
    return efi_status::success;
}
