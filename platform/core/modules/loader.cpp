/*
 * Loads modules into zeroed heap memory, links them against the core and each other, and keeps
 * them in a fixed table of slots. A module is built up in `newcomer` and copied to a slot once its
 * init has returned 0, so undoing a failed load takes no more than freeing its memory. Imports
 * mark the slots they come from, and a module cannot be unloaded while another holds a mark on it.
 * Since `newcomer` is shared, loads must not overlap or nest.
 */
#include "core/modules/loader.h"

#include <algorithm>

#include "base/address.h"
#include "base/text.h"
#include "core/modules/object_file.h"
#include "core/modules/refusal.h"
#include "core/runtime/heap.h"
#include "nevra/log.h"
#include "nevra/memory.h"

using export_record = exported_symbol<const void>;

extern "C" const export_record core_exports_start[], core_exports_end[];

namespace {

// Sections are aligned relative to the start of their block, so the block itself must be aligned
// as strictly as the strictest section.
static_assert(heap_alignment >= object_file::largest_alignment);

constexpr size_t most_modules = 16;

// The record and the spans all point into `memory`, and are dead once it is freed.
struct loaded_module {
    std::span<u8> memory;
    const module_record* record;  // Null in a free slot.
    std::span<const export_record> exports;
    std::span<debug_site> debug_sites;
    // Indexed by slot, so a module must stay in its slot for as long as it is loaded.
    std::array<bool, most_modules> imports_from;

    bool holds(const void* pointer) const {
        // One unsigned comparison checks both ends. With memory at 0x1000 of size 0x100, 0x10ff
        // gives 0xff and passes, while 0xfff wraps to a huge number. A free slot has size 0 and
        // holds nothing.
        return address_of(pointer) - address_of(memory.data()) < memory.size();
    }

    // Whether a pointer that the file gave us leads to a whole text of its own.
    bool holds_text(const char* text) const {
        const char* end = reinterpret_cast<const char*>(memory.data() + memory.size());
        return holds(text) && std::find(text, end, '\0') != end;
    }
};

constinit std::array<loaded_module, most_modules> modules{};
// Global because a resolver is a bare function pointer, with no context through which
// import_for_newcomer could reach it.
constinit loaded_module newcomer{};

loaded_module* module_named(std::string_view name) {
    for (loaded_module& each : modules)
        if (each.record && each.record->name == name)
            return &each;
    return nullptr;
}

const void* look_up(std::span<const export_record> exports, std::string_view name) {
    const auto found =
        std::ranges::find_if(exports, [&](const export_record& each) { return each.name == name; });
    return found != exports.end() ? found->address : nullptr;
}

const void* import_for_newcomer(const char* name) {
    const void* address = find_export(name);
    // An address in the core lies in no module's memory and sets no mark. Linking resolves the
    // same name more than once, which does no harm, as marks are only added.
    for (size_t slot = 0; slot < modules.size(); ++slot)
        newcomer.imports_from[slot] |= modules[slot].holds(address);
    return address;
}

// The value for `key`, which ends in "=". Empty without one.
const char* module_info(const object_file& object, const char* key) {
    const std::span<const u8> info = object.section_in_file(MODULE_INFO_SECTION);
    // A zero at the very end guarantees that each text found below ends inside the section.
    if (info.empty() || info.back() != '\0')
        return "";
    for (size_t at = 0; at < info.size(); ++at) {
        const char* text = reinterpret_cast<const char*>(&info[at]);
        // A key counts only at the start of a text, not inside another's value. In "license=GPL",
        // zero, "vermagic=X", the match is at 12 and the result points to "X".
        if ((at == 0 || info[at - 1] == '\0') && skip_prefix(text, key))
            return text;
    }
    return "";
}

bool check_version_magic(const object_file& object) {
    const char* magic = module_info(object, "vermagic=");
    return magic == std::string_view(NEVRA_VERSION_MAGIC) ||
           refuse("version magic \"%s\" should be \"%s\"", magic, NEVRA_VERSION_MAGIC);
}

// Must follow linking, because the pointers in these records are filled in by relocations. They
// come from the file, so each is checked before it is followed.
bool read_records(const object_file& object) {
    const auto records = object.table<const module_record>(MODULE_RECORD_SECTION);
    newcomer.exports = object.table<const export_record>(MODULE_EXPORT_SECTION);
    newcomer.debug_sites = object.table<debug_site>(MODULE_DEBUG_SECTION);

    const auto is_sound = [](const module_record& record) {
        return newcomer.holds_text(record.name) &&
               newcomer.holds(pointer_to(address_of(record.init))) &&
               newcomer.holds(pointer_to(address_of(record.exit)));
    };
    if (records.size() != 1 || !is_sound(records.front()))
        return refuse("damaged file: bad module record");
    newcomer.record = records.data();
    if (module_named(newcomer.record->name))
        return refuse("%s is already loaded", newcomer.record->name);

    // An export must lie in the module's own memory; otherwise import_for_newcomer could not trace
    // its users back to this slot.
    for (const export_record& each : newcomer.exports)
        if (!newcomer.holds_text(each.name) || !newcomer.holds(each.address))
            return refuse("damaged file: bad export");
    return true;
}

bool set_parameter(const object_file& object, const char* setting) {
    for (const kernel_param& each : object.table<const kernel_param>(MODULE_PARAMETER_SECTION)) {
        // Accepting just the core's own integer operations means that the call to set() below
        // never goes through a pointer of the file's choosing.
        if (!newcomer.holds_text(each.name) || !newcomer.holds(each.variable) ||
            each.ops != &param_ops_int)
            return refuse("damaged file: bad parameter record");
        // For "debug=1", the name "debug" leaves "=1" and then "1". A shorter name "deb" leaves
        // "ug=1", which fails at the "=".
        if (const char* value = setting; skip_prefix(value, each.name) && skip_prefix(value, "="))
            return each.ops->set(value, each.variable) == 0 || refuse("bad value in %s", setting);
    }
    return refuse("unknown parameter in %s", setting);
}

bool start_newcomer(object_file& object, std::span<const char* const> parameters) {
    if (!object.link_into(newcomer.memory.data(), import_for_newcomer) || !read_records(object))
        return false;
    // Parameters are set before init runs, so that it sees their final values.
    for (const char* setting : parameters)
        if (!set_parameter(object, setting))
            return false;
    const int error = newcomer.record->init();
    return error == 0 || refuse("%s failed to start: error %d", newcomer.record->name, error);
}

}  // namespace

const void* find_export(const char* name) {
    // Modules come before the core, so an export of the same name in a module hides the core's.
    for (const loaded_module& each : modules)
        if (const void* address = look_up(each.exports, name))
            return address;
    return look_up({core_exports_start, core_exports_end}, name);
}

bool load_module(std::span<const u8> file, std::span<const char* const> parameters) {
    object_file object;
    if (!object.open(file) || !check_version_magic(object))
        return false;

    const auto slot = std::ranges::find(modules, nullptr, &loaded_module::record);
    void* memory = slot != modules.end() ? kzalloc(object.memory_size()) : nullptr;
    if (!memory)
        return refuse("no room for the module");

    // This also clears the marks and spans that an earlier load left here.
    newcomer = {.memory = {static_cast<u8*>(memory), object.memory_size()}};
    if (!start_newcomer(object, parameters)) {
        kfree(memory);
        return false;
    }
    *slot = newcomer;
    print("  loaded: %s, %lu bytes: %s\n", slot->record->name, slot->memory.size(),
          module_info(object, "description="));
    return true;
}

bool unload_module(const char* name) {
    loaded_module* leaving = module_named(name);
    if (!leaving)
        return refuse("%s is not loaded", name);
    // The index is the slot of the leaving module: if slot 1 imports from slot 0, its
    // imports_from[0] is true. Free slots have no marks, so `other.record` is not null here.
    for (const loaded_module& other : modules)
        if (other.imports_from[leaving - modules.data()])
            return refuse("%s is in use by %s", name, other.record->name);

    // The exit code lies in the memory that is freed next. Clearing the slot afterwards also drops
    // this module's marks, so those it imported from can be unloaded in turn.
    leaving->record->exit();
    kfree(leaving->memory.data());
    *leaving = {};
    return true;
}

bool enable_debug_lines(const char* module_name) {
    const loaded_module* found = module_named(module_name);
    if (!found)
        return refuse("%s is not loaded", module_name);
    for (debug_site& site : found->debug_sites)
        site.enabled = true;
    return true;
}
