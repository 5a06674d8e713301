#include "base/address.h"
#include "base/format.h"
#include "base/numbers.h"
#include "core/modules/loader.h"
#include "core/modules/refusal.h"
#include "core/script/commands.h"
#include "nevra/regions.h"
#include "pelkin/pelkin.h"

namespace {

// The framework is a module itself, so the core knows its functions by name only.
template <typename Function>
bool ask_framework(const char* name, auto... values) {
    auto* function = pointer_to<Function>(address_of(find_export(name)));
    if (!function)
        return refuse("pelkin is not loaded");
    const int error = function(values...);
    return error == 0 || refuse("error %d", error);
}

}  // namespace

bool command_attach(arguments words) {
    pelkin_devconfig config{};
    const arguments options = words.subspan(1);
    if (options.size() > std::size(config.options))
        return refuse("too many options");
    format_into(config.board_name, sizeof config.board_name, "%s", words[0]);
    for (size_t i = 0; i < options.size(); ++i)
        config.options[i] = static_cast<int>(simple_strtoll(options[i], nullptr, 0));
    return ask_framework<decltype(pelkin_attach)>("pelkin_attach", &config);
}

bool command_detach(arguments /*words*/) {
    return ask_framework<decltype(pelkin_detach)>("pelkin_detach");
}

bool command_ports(arguments /*words*/) {
    print("  ports:%s", ioport_resource.child ? "" : " none");
    for (const resource* claim = ioport_resource.child; claim; claim = claim->sibling)
        print(" %#lx-%#lx (%s)", claim->start, claim->start + claim->size - 1, claim->name);
    print("\n");
    return true;
}
