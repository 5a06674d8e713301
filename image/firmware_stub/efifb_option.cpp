#include "firmware_stub/efifb_option.h"

#include "base/numbers.h"
#include "base/text.h"

constinit efifb_spec efifb_request{};

namespace {

template <typename Number>
bool take_decimal(const char*& text, Number& number) {
    if (!is_digit(*text))
        return false;
    number = static_cast<Number>(simple_strtoull(text, &text, 10));
    return true;
}

bool take_pixel_kind(const char*& text, efifb_spec& spec) {
    if (skip_prefix(text, "rgb"))
        spec.format = gop_pixel_format::rgb;
    else if (skip_prefix(text, "bgr"))
        spec.format = gop_pixel_format::bgr;
    else
        return take_decimal(text, spec.depth);
    return true;
}

bool take_resolution(const char*& text, efifb_spec& spec) {
    return take_decimal(text, spec.width) && skip_prefix(text, "x") &&
           take_decimal(text, spec.height) &&
           (!skip_prefix(text, "-") || take_pixel_kind(text, spec));
}

efifb_spec take_item(const char*& text) {
    if (skip_prefix(text, "mode="))
        return {efifb_command::mode_number, low_half(simple_strtoull(text, &text, 0))};
    if (skip_prefix(text, "auto"))
        return {efifb_command::largest};
    if (skip_prefix(text, "list"))
        return {efifb_command::list};
    efifb_spec spec{efifb_command::resolution};
    return take_resolution(text, spec) ? spec : efifb_spec{};
}

bool ends_item(char c) {
    return c == ',' || c == '\0';
}

}  // namespace

void parse_efifb_spec(const char* items) {
    do {
        const efifb_spec spec = take_item(items);
        if (spec.command != efifb_command::none && ends_item(*items))
            efifb_request = spec;
        while (!ends_item(*items))
            ++items;
    } while (skip_prefix(items, ","));
}
