/*
 * Parses the two console options into a port and a rate. "earlyprintk" is tried first, and
 * "console" counts only when the former yields no port. The parsers move one text pointer forward
 * past each part they recognise, and may leave the rate at 0, which choose_serial_console then
 * replaces by the default.
 */
#include "common/serial_options.h"

#include "base/numbers.h"
#include "base/text.h"
#include "common/uart.h"

namespace {

constexpr int first_port = 0x3f8;
constexpr int second_port = 0x2f8;
constexpr int default_baud = 9600;

int read_number(const char* text, const char** end = nullptr, unsigned base = 0) {
    return static_cast<int>(simple_strtoull(text, end, base));
}

// "0x2e8". An unusable number stays in the text, where it is then read as the rate.
int take_numbered_port(const char*& text) {
    const char* end = nullptr;
    const int port = read_number(text, &end, 16);
    if (port == 0)
        return first_port;
    text = end;
    return port;
}

// The character after "ttyS", if there is one.
int take_named_port(const char*& text) {
    // Whatever is not '1' selects the first port, and just one character is consumed.
    const int port = *text == '1' ? second_port : first_port;
    if (*text != '\0')
        ++text;
    return port;
}

// serial[,0xPORT | ,ttySn][,BAUD] or ttySn[,BAUD]
serial_choice choice_of_earlyprintk(value_lookup lookup) {
    char value[32];
    // Covers both a missing option (-1) and an empty value (0).
    if (lookup("earlyprintk", value, sizeof value) <= 0)
        return {};

    const char* text = value;
    const bool serial = skip_prefix(text, "serial");
    const bool comma = skip_prefix(text, ",");

    // "serial,ttyS1,115200" passes "serial" and the comma, then takes 0x2f8 from "ttyS1" and
    // 115200 after the next comma. In "serial,115200" the comma is already consumed, so the port
    // stays 0x3f8 and the number is the rate.
    int port = serial ? first_port : 0;
    if (serial && comma && text[0] == '0' && text[1] == 'x')
        port = take_numbered_port(text);
    else if (skip_prefix(text, "ttyS"))
        port = take_named_port(text);

    skip_prefix(text, ",");
    return {port, read_number(text)};
}

// uart8250,io,PORT[,BAUD] or uart,io,PORT[,BAUD]
serial_choice choice_of_console(value_lookup lookup) {
    char value[64];
    if (lookup("console", value, sizeof value) <= 0)
        return {};

    const char* text = value;
    if (!skip_prefix(text, "uart8250,io,") && !skip_prefix(text, "uart,io,"))
        return {};
    // Base 0 lets the prefix decide, so the port may be written as 0x2f8 or as 760.
    const int port = read_number(text, &text);
    if (port == 0)
        return {};
    return {port, skip_prefix(text, ",") ? read_number(text) : uart_current_baud(port)};
}

}  // namespace

serial_choice choose_serial_console(value_lookup lookup) {
    serial_choice choice = choice_of_earlyprintk(lookup);
    if (choice.port == 0)
        choice = choice_of_console(lookup);
    // Also catches a port whose divisor reads back as 0.
    if (choice.port != 0 && choice.baud == 0)
        choice.baud = default_baud;
    return choice;
}
