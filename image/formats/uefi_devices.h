// The UEFI protocols of the keyboard, the display and PCI devices, in the manner of
// uefi_protocols.h.
#pragma once

#include "formats/uefi_protocols.h"

struct efi_text_input {
    template <typename Word>
    struct layout {
        Word functions[2];  // Reset, ReadKeyStroke.
        Word wait_for_key;
    };
};
static_assert(offsetof(efi_text_input::layout<u64>, wait_for_key) == 0x10);
static_assert(offsetof(efi_text_input::layout<u32>, wait_for_key) == 0x08);

struct efi_input_key {
    u16 scan_code;
    char16_t character;
};
static_assert(offsetof(efi_input_key, character) == 2);
static_assert(sizeof(efi_input_key) == 4);

// Marks a device that the console appears on.
struct efi_console_out_device {
    static constexpr efi_guid guid = make_guid("d3b36f2c-d551-11d4-9a46-0090273fc14d");
};

enum class gop_pixel_format : u32 { rgb = 0, bgr = 1, bit_mask = 2, blt_only = 3 };

struct gop_pixel_masks {
    u32 red;
    u32 green;
    u32 blue;
    u32 reserved;
};
static_assert(offsetof(gop_pixel_masks, red) == 0);
static_assert(offsetof(gop_pixel_masks, green) == 4);
static_assert(offsetof(gop_pixel_masks, blue) == 8);
static_assert(offsetof(gop_pixel_masks, reserved) == 12);

struct gop_mode_info {
    u32 version;
    u32 horizontal_resolution;
    u32 vertical_resolution;
    gop_pixel_format pixel_format;
    gop_pixel_masks pixel_information;
    u32 pixels_per_scan_line;

    bool has_frame_buffer() const { return pixel_format < gop_pixel_format::blt_only; }
};
static_assert(offsetof(gop_mode_info, horizontal_resolution) == 4);
static_assert(offsetof(gop_mode_info, vertical_resolution) == 8);
static_assert(offsetof(gop_mode_info, pixel_format) == 12);
static_assert(offsetof(gop_mode_info, pixel_information) == 16);
static_assert(offsetof(gop_mode_info, pixels_per_scan_line) == 32);
static_assert(sizeof(gop_mode_info) == 36);

struct gop_mode {
    template <typename Word>
    struct layout {
        u32 max_mode;
        u32 mode;
        Word info;
        Word size_of_info;
        u64 frame_buffer_base;
    };
};
static_assert(offsetof(gop_mode::layout<u64>, max_mode) == 0x00);
static_assert(offsetof(gop_mode::layout<u64>, mode) == 0x04);
static_assert(offsetof(gop_mode::layout<u64>, info) == 0x08);
static_assert(offsetof(gop_mode::layout<u64>, frame_buffer_base) == 0x18);
static_assert(offsetof(gop_mode::layout<u32>, max_mode) == 0x00);
static_assert(offsetof(gop_mode::layout<u32>, mode) == 0x04);
static_assert(offsetof(gop_mode::layout<u32>, info) == 0x08);
static_assert(offsetof(gop_mode::layout<u32>, frame_buffer_base) == 0x10);

struct efi_graphics_output {
    static constexpr efi_guid guid = make_guid("9042a9de-23dc-4a38-96fb-7aded080516a");

    template <typename Word>
    struct layout {
        Word functions[3];  // QueryMode, SetMode, Blt.
        Word mode;
    };
};
static_assert(offsetof(efi_graphics_output::layout<u64>, mode) == 0x18);
static_assert(offsetof(efi_graphics_output::layout<u32>, mode) == 0x0c);

struct efi_edid {
    template <typename Word>
    struct layout {
        u32 size_of_edid;
        Word edid;
    };
};
static_assert(offsetof(efi_edid::layout<u64>, edid) == 8);
static_assert(offsetof(efi_edid::layout<u32>, edid) == 4);

struct efi_edid_active : efi_edid {
    static constexpr efi_guid guid = make_guid("bd8c1056-9f36-44ec-92a8-a6337f817986");
};

struct efi_edid_discovered : efi_edid {
    static constexpr efi_guid guid = make_guid("1c0c34f6-d380-41fa-a049-8ad06c1a66aa");
};

struct efi_pci_io {
    static constexpr efi_guid guid = make_guid("4cf5b200-68b8-4ca5-9eec-b23e3f50029a");

    template <typename Word>
    struct layout {
        Word functions[18];
        u64 rom_size;
        Word rom_image;
    };
};
static_assert(offsetof(efi_pci_io::layout<u64>, rom_size) == 0x90);
static_assert(offsetof(efi_pci_io::layout<u64>, rom_image) == 0x98);
static_assert(offsetof(efi_pci_io::layout<u32>, rom_size) == 0x48);
static_assert(offsetof(efi_pci_io::layout<u32>, rom_image) == 0x50);
