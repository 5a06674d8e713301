#include "firmware_stub/display_modes.h"

#include <bit>

#include "firmware_stub/efifb_option.h"
#include "firmware_stub/key_wait.h"
#include "firmware_stub/log.h"
#include "firmware_stub/memory.h"

namespace {

constexpr method<efi_status(efi_graphics_output* self, u32 mode, out<size_t> info_size,
                            out<void*> info)>
    query_mode{0};

constexpr method<efi_status(efi_graphics_output* self, u32 mode)> set_mode{1};

u32 current_mode(const efi_graphics_output* gop) {
    return low_half(FIRMWARE_FIELD(mode_state_of(gop), mode));
}

u32 mode_count(const efi_graphics_output* gop) {
    return low_half(FIRMWARE_FIELD(mode_state_of(gop), max_mode));
}

std::optional<gop_mode_info> describe(efi_graphics_output* gop, u32 mode) {
    pool_block<gop_mode_info> info;
    size_t size;
    if (failed(query_mode(gop, mode, &size, info.receiver())))
        return std::nullopt;
    return *info;
}

// The first mode that accept(info, mode) takes, among those that the firmware can describe.
template <typename Accept>
std::optional<u32> scan_gop_modes(efi_graphics_output* gop, Accept accept) {
    for (u32 mode = 0, count = mode_count(gop); mode < count; ++mode)
        if (const std::optional info = describe(gop, mode); info && accept(*info, mode))
            return mode;
    return std::nullopt;
}

u8 mode_pixel_depth(const gop_mode_info& info) {
    if (info.pixel_format != gop_pixel_format::bit_mask)
        return 32;
    const auto& [red, green, blue, reserved] = info.pixel_information;
    const u32 used = red | green | blue | reserved;
    return used == 0 ? 0 : static_cast<u8>(std::bit_width(used) - std::countr_zero(used));
}

u32 choose_by_number(efi_graphics_output* gop) {
    const u32 wanted = efifb_request.mode;
    if (wanted == current_mode(gop))
        return wanted;

    if (wanted >= mode_count(gop))
        stub_log(STUB_ERROR "Requested mode is invalid\n");
    else if (const std::optional info = describe(gop, wanted); !info)
        stub_log(STUB_ERROR "Couldn't get mode information\n");
    else if (!info->has_frame_buffer())
        stub_log(STUB_ERROR "Invalid PixelFormat\n");
    else
        return wanted;
    return current_mode(gop);
}

bool mode_matches_request(const gop_mode_info& info, u32 /*mode*/) {
    const efifb_spec& request = efifb_request;
    return info.has_frame_buffer() && info.horizontal_resolution == request.width &&
           info.vertical_resolution == request.height &&
           (!request.format || request.format == info.pixel_format) &&
           (request.depth == 0 || request.depth == mode_pixel_depth(info));
}

u32 choose_by_resolution(efi_graphics_output* gop) {
    const u32 current = current_mode(gop);
    if (mode_matches_request(current_mode_info(gop), current))
        return current;
    return scan_gop_modes(gop, mode_matches_request).value_or(current);
}

u32 choose_largest(efi_graphics_output* gop) {
    u32 largest = 0;
    std::pair<u32, u8> its_area_and_depth{};
    const auto mode_pick_largest = [&](const gop_mode_info& info, u32 mode) {
        const std::pair area_and_depth{info.horizontal_resolution * info.vertical_resolution,
                                       mode_pixel_depth(info)};
        if (info.has_frame_buffer() && area_and_depth > its_area_and_depth) {
            largest = mode;
            its_area_and_depth = area_and_depth;
        }
        return false;
    };
    scan_gop_modes(gop, mode_pick_largest);
    return largest;
}

const char* name_of(gop_pixel_format format) {
    switch (format) {
    case gop_pixel_format::rgb:
        return "rgb";
    case gop_pixel_format::bgr:
        return "bgr";
    case gop_pixel_format::bit_mask:
        return "";
    case gop_pixel_format::blt_only:
        return "blt";
    }
    return "xxx";
}

void list_modes(efi_graphics_output* gop) {
    const auto mode_print_entry = [gop](const gop_mode_info& info, u32 mode) {
        const bool by_depth = info.pixel_format == gop_pixel_format::bit_mask;
        stub_log("Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", mode,
                 mode == current_mode(gop) ? '*' : ' ', info.has_frame_buffer() ? ' ' : '-',
                 info.horizontal_resolution, info.vertical_resolution, name_of(info.pixel_format),
                 by_depth ? mode_pixel_depth(info) : 0);
        return false;
    };
    stub_log("Available graphics modes are 0-%u\n", mode_count(gop) - 1);
    conout_write_utf8("  * = current mode\n  - = unusable mode\n");
    scan_gop_modes(gop, mode_print_entry);
}

void give_time_to_read() {
    constexpr u64 ten_seconds = 10'000'000;
    conout_write_utf8("\nPress any key to continue (or wait 10 seconds)\n");
    efi_input_key key;
    const efi_status status = wait_key_timeout(ten_seconds, &key);
    if (failed(status) && status != efi_status::timeout) {
        stub_log(STUB_ERROR "Unable to read key, continuing in 10 seconds\n");
        efi::stall(ten_seconds);
    }
}

void switch_to(efi_graphics_output* gop, u32 mode) {
    if (mode != current_mode(gop) && failed(set_mode(gop, mode)))
        stub_log(STUB_ERROR "Failed to set requested mode\n");
}

}  // namespace

void apply_efifb_request(efi_graphics_output* gop) {
    switch (efifb_request.command) {
    case efifb_command::none:
        return;
    case efifb_command::mode_number:
        return switch_to(gop, choose_by_number(gop));
    case efifb_command::resolution:
        return switch_to(gop, choose_by_resolution(gop));
    case efifb_command::largest:
        return switch_to(gop, choose_largest(gop));
    case efifb_command::list:
        list_modes(gop);
        return give_time_to_read();
    }
}
