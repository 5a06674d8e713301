// The VESA BIOS extensions' descriptions of a display controller and of its modes.
#pragma once

#include "base/bits.h"

// In AX, after a function that exists and has worked.
inline constexpr u16 vbe_success = 0x004f;
inline constexpr u16 vbe_end_of_modes = 0xffff;

struct [[gnu::packed]] vbe_controller_info {
    static constexpr u32 switchable_dac = bit(0);

    u32 signature;
    u16 version;
    u32 oem_string;
    u32 capabilities;
    u16 mode_list_offset;
    u16 mode_list_segment;
    u16 total_memory;  // In units of 64 KiB.
    u8 reserved[236];
};
static_assert(offsetof(vbe_controller_info, signature) == 0);
static_assert(offsetof(vbe_controller_info, version) == 4);
static_assert(offsetof(vbe_controller_info, capabilities) == 10);
static_assert(offsetof(vbe_controller_info, mode_list_offset) == 14);
static_assert(offsetof(vbe_controller_info, mode_list_segment) == 16);
static_assert(offsetof(vbe_controller_info, total_memory) == 18);
static_assert(sizeof(vbe_controller_info) == 256);

namespace vbe_attribute {
inline constexpr u16 supported = bit(0);
inline constexpr u16 bios_output = bit(2);
inline constexpr u16 colour = bit(3);
inline constexpr u16 graphics = bit(4);
inline constexpr u16 linear_frame_buffer = bit(7);
}  // namespace vbe_attribute

enum class vbe_memory_model : u8 { text = 0, planar = 3, packed_pixel = 4, direct_colour = 6 };

struct vbe_colour_field {
    u8 size;
    u8 position;
};

struct [[gnu::packed]] vbe_mode_info {
    u16 attributes;
    u8 windows[14];
    u16 bytes_per_scan_line;
    u16 width;
    u16 height;
    u8 character_width;
    u8 character_height;
    u8 planes;
    u8 bits_per_pixel;
    u8 banks;
    vbe_memory_model memory_model;
    u8 bank_size;
    u8 image_pages;
    u8 reserved1;
    vbe_colour_field red;
    vbe_colour_field green;
    vbe_colour_field blue;
    vbe_colour_field spare;
    u8 direct_colour_attributes;
    u32 frame_buffer;
    u8 reserved2[212];
};
static_assert(offsetof(vbe_mode_info, attributes) == 0);
static_assert(offsetof(vbe_mode_info, bytes_per_scan_line) == 16);
static_assert(offsetof(vbe_mode_info, width) == 18);
static_assert(offsetof(vbe_mode_info, height) == 20);
static_assert(offsetof(vbe_mode_info, planes) == 24);
static_assert(offsetof(vbe_mode_info, bits_per_pixel) == 25);
static_assert(offsetof(vbe_mode_info, memory_model) == 27);
static_assert(offsetof(vbe_mode_info, image_pages) == 29);
static_assert(offsetof(vbe_mode_info, red) == 31);
static_assert(offsetof(vbe_mode_info, red.position) == 32);
static_assert(offsetof(vbe_mode_info, green) == 33);
static_assert(offsetof(vbe_mode_info, blue) == 35);
static_assert(offsetof(vbe_mode_info, spare) == 37);
static_assert(offsetof(vbe_mode_info, frame_buffer) == 40);
static_assert(sizeof(vbe_mode_info) == 256);
