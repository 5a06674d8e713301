#include "setup/video/registers.h"

#include "common/port_access.h"
#include "common/vga.h"

namespace {

// Index ports; the data port is the next one.
constexpr u16 attribute_port = 0x3c0;
constexpr u16 graphics_port = 0x3ce;

namespace misc_output {
constexpr u16 write_port = 0x3c2;
constexpr u16 read_port = 0x3cc;

constexpr u8 colour_ports = bit(0);
constexpr u8 memory_enabled = bit(1);
constexpr u8 clock_select = bit(2) | bit(3);
constexpr u8 high_page = bit(5);
constexpr u8 sync_for_480_lines = bit(6) | bit(7);

u8 read() {
    return port_access_table.read_byte(read_port);
}
}  // namespace misc_output

constexpr struct {
    u8 index;
    u8 value;
} timing_for_480_lines[] = {
    {crtc::vertical_retrace_end, 0x0c},  // First, since it lifts the write protection.
    {crtc::vertical_total, 0x0b},         {crtc::overflow, 0x3e},
    {crtc::vertical_retrace_start, 0xea}, {crtc::vertical_display_end, 0xdf},
    {crtc::vertical_blank_start, 0xe7},   {crtc::vertical_blank_end, 0x04},
};

u16 crtc_port() {
    return misc_output::read() & misc_output::colour_ports ? colour_crtc_port : mono_crtc_port;
}

u8 read_indexed(u16 port, u8 index) {
    port_access_table.write_byte(index, port);
    return port_access_table.read_byte(port + 1);
}

}  // namespace

u8 read_crtc(u8 index) {
    return read_indexed(crtc_port(), index);
}

void write_crtc(u8 index, u8 value) {
    port_access_table.write_word(value << 8 | index, crtc_port());
}

void use_480_scan_lines() {
    for (const auto& [index, value] : timing_for_480_lines)
        write_crtc(index, value);

    using namespace misc_output;
    const u8 kept = read() & (colour_ports | clock_select);
    port_access_table.write_byte(kept | memory_enabled | high_page | sync_for_480_lines,
                                 write_port);
}

bool registers_show_text_mode() {
    constexpr u8 attribute_mode_control = 0x10;
    constexpr u8 graphics_miscellaneous = 0x06;
    constexpr u8 graphics_enabled = bit(0);
    // A fresh text mode has its cursor at the top left.
    return !(read_indexed(attribute_port, attribute_mode_control) & graphics_enabled) &&
           !(read_indexed(graphics_port, graphics_miscellaneous) & graphics_enabled) &&
           read_crtc(crtc_cursor_low) == 0;
}
