// What "video=efifb:" asks of the display.
#pragma once

#include <optional>

#include "formats/uefi_devices.h"

enum class efifb_command : u32 { none, mode_number, resolution, largest, list };

struct efifb_spec {
    efifb_command command;
    u32 mode;
    u32 width;
    u32 height;
    std::optional<gop_pixel_format> format;
    u8 depth;  // 0 for any.

    bool operator==(const efifb_spec&) const = default;
};

extern efifb_spec efifb_request;

// Reads a list of "mode=N", "WxH", "WxH-rgb", "WxH-bgr", "WxH-DEPTH", "auto" and "list". The last
// item that makes sense holds.
void parse_efifb_spec(const char* items);
