// Video modes, and the numbers by which vid_mode and the menu name them.
#pragma once

#include <span>

#include "formats/boot_protocol.h"
#include "setup/heap.h"

// Besides these, a mode goes by its position in the menu, and by its size.
namespace mode_number {
inline constexpr u16 first_bios = 0x0100;
inline constexpr u16 bios_count = 0x80;
inline constexpr u16 first_vesa = 0x0200;
inline constexpr u16 vesa_count = 0x200;

inline constexpr u16 text_80x25 = 0x0f00;
inline constexpr u16 text_small_font = 0x0f01;
inline constexpr u16 text_80x43 = 0x0f02;
inline constexpr u16 text_80x28 = 0x0f03;
inline constexpr u16 current = 0x0f04;
inline constexpr u16 text_80x30 = 0x0f05;
inline constexpr u16 text_80x34 = 0x0f06;
inline constexpr u16 text_80x60 = 0x0f07;

inline constexpr u16 ask = 0xfffd;
inline constexpr u16 extended = 0xfffe;
inline constexpr u16 normal = vid_mode_normal;

// Added to a number, for a BIOS that ends the display at the wrong scan line.
inline constexpr u16 recalculate_flag = bit(15);
}  // namespace mode_number

struct video_mode_entry {
    u16 mode_id;
    u16 cols;
    u16 rows;
    u16 depth;  // Bits per pixel; 0 for text.

    u32 number_by_size() const { return (rows << 8) + cols; }
    bool has_menu_position() const { return cols != 0 || rows != 0; }
};

using mode_list = std::span<const video_mode_entry>;

// A list that grows at the top of the heap, so nothing else may be allocated meanwhile.
class growing_mode_list {
public:
    bool has_room() const { return heap_has_room(sizeof(video_mode_entry)); }

    void add(const video_mode_entry& entry) {
        heap_take(sizeof entry);
        first_[count_++] = entry;
    }

    mode_list modes() const { return {first_, count_}; }

private:
    video_mode_entry* first_ = static_cast<video_mode_entry*>(heap_take(0));
    size_t count_ = 0;
};

// What a card's probe has found.
struct card_offer {
    const char* name;
    mode_list modes;
};
