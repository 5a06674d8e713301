// Load options, through all that reads them: the command line, the stub's options and "initrd=".

#include <gtest/gtest.h>

#include "firmware_stub/initrd.h"
#include "firmware_stub/load_options.h"
#include "firmware_stub/options.h"
#include "firmware_stub/placement.h"
#include "fuzz/fuzzer.h"
#include "rigs/firmware/storage.h"

int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    // The simulated firmware's complaints must end the run.
    GTEST_FLAG_SET(throw_on_failure, true);

    fuzz_input input(data, size);
    const bool as_text = input.take<u8>() % 2;
    const std::span<const u8> bytes = input.take_bytes();

    sim::firmware firmware;
    sim::volume disk(firmware, firmware.boot_device);
    disk.files[u"a"] = {sim::pattern(100)};
    if (as_text)
        firmware.set_load_options(std::u16string(bytes.begin(), bytes.end()));
    else
        firmware.set_load_options(bytes);

    firmware.run([&] {
        const char* cmdline = cmdline_from_load_options(firmware.loaded_image);
        require(strlen(cmdline) < cmdline_capacity, "the command line fits");
        detect_memory_option(cmdline);
        parse_cmdline_switches(cmdline);
        load_initrd_image(firmware.loaded_image, {all_ones, all_ones}, nullptr);
    });
    require(disk.open_count() == 0, "every file is closed");
    return 0;
}
