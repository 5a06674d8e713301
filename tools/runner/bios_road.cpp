#include "runner/bios_road.h"

command_line bios_road_options(const guest& machine, const scratch_folder& folder) {
    command_line options{"-kernel", machine.image, "-append", machine.cmdline};
    if (!machine.initrd.empty())
        append(options, {"-initrd", write_file(folder / "initrd", machine.initrd)});
    return options;
}
