#include "setup/video/menu.h"

#include <string_view>

#include "base/text.h"
#include "setup/console.h"
#include "setup/keyboard.h"
#include "setup/printf.h"
#include "setup/video/cards.h"

namespace {

constexpr char enter_key = '\r';
constexpr char backspace_key = '\b';

constexpr bool is_letter(char c) {
    return to_lower(c) >= 'a' && to_lower(c) <= 'z';
}

// Hexadecimal, with letters that run on to 'z', so that a label gives its position.
constexpr u32 value_of(std::string_view entry) {
    u32 value = 0;
    for (const char c : entry)
        value = value * 16 + (is_digit(c) ? c - '0' : to_lower(c) - 'a' + 10);
    return value;
}

constexpr u32 scan_request = value_of("scan");

char label_of(size_t position) {
    constexpr std::string_view labels = "0123456789abcdefghijklmnopqrstuvwxyz";
    return position < labels.size() ? labels[position] : ' ';
}

bool user_wants_table() {
    setup_puts("Press <ENTER> to see video modes available, <SPACE> to continue, or wait 30 sec\n");
    bios_drain_keys();
    for (;;) {
        const char key = read_key_or_timeout();
        if (key == enter_key)
            return true;
        if (key == ' ' || key == 0)
            return false;
        setup_putchar('\a');
    }
}

size_t modes_per_line() {
    constexpr size_t too_many_for_one_column = 20;
    size_t count = 0;
    for (const video_card_record& card : video_cards)
        count += card.offer.modes.size();
    return count >= too_many_for_one_column ? 3 : 1;
}

void print_mode(char label, const video_mode_entry& mode, const char* card_name) {
    char height[sizeof "65535x65535"];
    if (mode.depth != 0)
        setup_sprintf(height, "%dx%d", mode.rows, mode.depth);
    else
        setup_sprintf(height, "%d", mode.rows);
    const unsigned number = mode.mode_id != 0 ? mode.mode_id : mode.number_by_size();
    setup_printf("%c %03X %4dx%-7s %-6s", label, number, mode.cols, height, card_name);
}

void print_table() {
    const size_t per_line = modes_per_line();
    for (size_t column = 0; column < per_line; ++column)
        setup_puts("Mode: Resolution:  Type: ");
    setup_putchar('\n');

    size_t shown = 0;
    for (const video_card_record& card : video_cards) {
        for (const video_mode_entry& mode : card.offer.modes) {
            if (mode.cols == 0 || mode.rows == 0)
                continue;
            print_mode(label_of(shown), mode, card.offer.name);
            if (++shown % per_line == 0)
                setup_putchar('\n');
        }
    }
    if (shown % per_line != 0)
        setup_putchar('\n');
}

u32 read_choice() {
    setup_puts("Enter a video mode or \"scan\" to scan for additional modes: ");
    char entry[4];
    size_t length = 0;
    for (char key; (key = bios_read_key()) != enter_key;) {
        if (key == backspace_key && length > 0) {
            setup_puts("\b \b");
            --length;
        } else if ((is_digit(key) || is_letter(key)) && length < sizeof entry) {
            setup_putchar(key);
            entry[length++] = key;
        }
    }
    setup_putchar('\n');
    return length == 0 ? mode_number::current : value_of({entry, length});
}

}  // namespace

u16 video_mode_menu() {
    if (!user_wants_table())
        return mode_number::current;
    for (;;) {
        print_table();
        if (const u32 choice = read_choice(); choice != scan_request)
            return static_cast<u16>(choice);
        probe_video_cards(true);
    }
}
