// Load options, through all that reads them: the command line, the stub's options and "initrd=".

#include <gtest/gtest.h>

#include "firmware_stub/initrd.h"
#include "firmware_stub/load_options.h"
#include "firmware_stub/options.h"
#include "firmware_stub/placement.h"
#include "fuzz/fuzzer.h"
#include "rigs/firmware/storage.h"

namespace {

using sim::bytes;
using sim::device_node;
using sim::joined;

bytes units_of(std::span<const u8> text) {
    return sim::bytes_of_units(std::u16string(text.begin(), text.end()));
}

// Mostly a file's path, with a name that may be longer than the stub has room for.
bytes take_node(fuzz_input& input) {
    constexpr u8 media = 4, file_path = 4;
    constexpr size_t longest_name = 300;

    if (input.take_flag()) {
        const auto [type, sub_type] = input.take<std::array<u8, 2>>();
        return device_node(type, sub_type);
    }
    const char16_t filler = input.take<u8>();
    std::u16string name = u"/b";
    name.resize(input.take<u16>() % longest_name, filler);
    return device_node(media, file_path, sim::bytes_of_units(name));
}

// All of a boot entry but its optional data. Chance would hardly ever make its lengths agree, so it
// is made well-formed, and then one byte may be spoilt and the end cut off.
bytes take_boot_entry(fuzz_input& input) {
    constexpr u32 active = 1;
    constexpr u8 end = 0x7f, entire_path = 0xff;

    const bytes path = joined({take_node(input), device_node(end, entire_path)});
    bytes entry;
    sim::append_bytes(entry, active);
    sim::append_bytes(entry, static_cast<u16>(path.size()));
    sim::append_bytes(entry, u"Description");
    entry = joined({entry, path});

    if (input.take_flag()) {
        const size_t position = input.take<u16>() % entry.size();
        entry[position] = input.take<u8>();
    }
    if (input.take_flag())
        entry.resize(input.take<u16>() % entry.size());
    return entry;
}

bytes take_options(fuzz_input& input) {
    const bytes wrapping = input.take_flag() ? take_boot_entry(input) : bytes();
    // Brings a short input to where the command line is cut.
    const bytes padding(input.take_flag() ? cmdline_capacity - input.take<u8>() : 0, 'x');
    const bool as_text = input.take_flag();
    const std::span<const u8> rest = input.take_bytes();
    return joined(
        {wrapping, units_of(padding), as_text ? units_of(rest) : bytes(rest.begin(), rest.end())});
}

}  // namespace

int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    // The simulated firmware's complaints must end the run.
    GTEST_FLAG_SET(throw_on_failure, true);

    fuzz_input input(data, size);
    sim::firmware firmware(input.take_one_of(sim::both_forms));
    sim::volume disk(firmware, firmware.boot_device);
    disk.files[u"a"] = {sim::pattern(100)};

    // "Other" is the device path of something on a second disk.
    const u64 other_device = firmware.new_handle();
    sim::volume other_disk(firmware, other_device);
    other_disk.files[u"\\b"] = {sim::pattern(3000)};
    const bytes& other_path = firmware.device_paths[other_device] = device_node(1, 1);
    sim::path_parser parser(firmware);
    parser.paths[u"Other"] = joined({other_path, take_node(input)});

    firmware.set_load_options(take_options(input));
    firmware.run([&] {
        const char* cmdline = cmdline_from_load_options(firmware.loaded_image);
        require(strlen(cmdline) < cmdline_capacity, "the command line fits");
        detect_memory_option(cmdline);
        parse_cmdline_switches(cmdline);
        load_initrd_image(firmware.loaded_image, {all_ones, all_ones}, nullptr);
    });
    require(disk.open_count() + other_disk.open_count() == 0, "every file is closed");
    return 0;
}
