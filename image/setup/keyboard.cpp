#include "setup/keyboard.h"

#include "setup/bios.h"
#include "setup/params.h"

namespace {

constexpr bios_function read_key{bios_keyboard, 0x0000};
constexpr bios_function peek_key{bios_keyboard, 0x0100};
constexpr bios_function get_shift_state{bios_keyboard, 0x0200};
constexpr bios_function set_repeat_rate{bios_keyboard, 0x0305};
constexpr bios_function get_time{bios_clock, 0x0200};

// 30 characters a second, after 250 ms.
constexpr u16 fastest_repeat = 0;
constexpr int timeout_seconds = 30;

u8 rtc_second_bcd() {
    return ask_bios(get_time).dh;
}

}  // namespace

void set_up_keyboard() {
    setup_params.kbd_status = ask_bios(get_shift_state).al;
    ask_bios(set_repeat_rate, {.bx = fastest_repeat});
}

bool bios_key_waiting() {
    return !ask_bios(peek_key).zero();
}

char bios_read_key() {
    return static_cast<char>(ask_bios(read_key).al);
}

void bios_drain_keys() {
    while (bios_key_waiting())
        bios_read_key();
}

char read_key_or_timeout() {
    u8 second = rtc_second_bcd();
    for (int seconds_left = timeout_seconds; seconds_left > 0;) {
        if (bios_key_waiting())
            return bios_read_key();
        if (const u8 now = rtc_second_bcd(); now != second) {
            second = now;
            --seconds_left;
        }
    }
    return 0;
}
