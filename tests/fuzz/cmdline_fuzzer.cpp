// Any command line on the boot-protocol road: through the parsers, the console and placement.

#include <string>
#include <vector>

#include "base/numbers.h"
#include "base/text.h"
#include "fuzz/fuzzer.h"
#include "machine/ports.h"
#include "placement/avoided_ranges.h"
#include "placement/kaslr.h"
#include "placement/memory_options.h"
#include "rigs/simulated_image.h"
#include "runtime/console.h"
#include "runtime/early_serial.h"

namespace {

constexpr u64 core_size = 60 * MiB;
constexpr u64 default_output = 16 * MiB;
constexpr memory_region initrd{200 * MiB, 3 * MiB};
constexpr boot_e820_entry low_ram{1 * MiB, 3 * GiB, e820_type::ram};
constexpr boot_e820_entry high_ram{4 * GiB, 8 * GiB, e820_type::ram};

// Each value is copied to a block of its own, so that reading past its end shows.
void read_every_value(std::string line) {
    for_each_option(line.data(), [](const char* name, const char* value) {
        const std::string_view text = value ? value : name;
        const std::vector<char> copy(text.begin(), text.end() + 1);

        u64 number;
        kstrtoull(copy.data(), 0, &number);
        memparse(copy.data(), nullptr);
        parse_option_str(copy.data(), name);

        std::vector<int> list(5);
        get_options(copy.data(), 0, list.data());
        get_options(copy.data(), static_cast<int>(list.size()), list.data());
        require(list[0] >= 0 && list[0] < std::ssize(list), "a list counts what it stored");
        return true;
    });
}

bool lies_in(const boot_e820_entry& ram, memory_region core) {
    return core.start >= ram.addr && core.end() <= ram.addr + ram.size;
}

void place_the_core(const std::string& line) {
    // "acpi_rsdp" names memory to be read, and here not every address has any.
    sim::decompressor pc(line + " acpi=off");
    pc.params.hdr.init_size = core_size;
    pc.params.e820_table[pc.params.e820_entries++] = low_ram;
    pc.params.e820_table[pc.params.e820_entries++] = high_ram;
    set_initrd(pc.params, initrd);
    sim::pc.cpuid = {{0, {1}}, {1, {.edx = ~0U}}};
    sim::pc.tsc = std::hash<std::string>{}(line);

    u64 output = default_output;
    u64 virt_addr = kernel_load_address;
    setup_early_console();
    // Where the port never has room to send, each character waits 65,535 readings, as on a real
    // machine; placement is not worth that time.
    constexpr u8 line_status = 5, transmitter_empty = 0x20;
    const u16 port = static_cast<u16>(console_serial_port);
    if (console_serial_port != 0 &&
        !(machine::port_read_byte(static_cast<u16>(port + line_status)) & transmitter_empty))
        return;
    kaslr_place_kernel(default_output + core_size / 2, output, core_size, virt_addr);

    const memory_region core{output, core_size};
    require(is_aligned(output | virt_addr, kernel_alignment), "both addresses are aligned");
    require(virt_addr + core_size <= kernel_window_size, "the core fits its window");
    require(lies_in(low_ram, core) || lies_in(high_ram, core), "the core lies in RAM");
    require(!core.overlaps(initrd), "the initrd is spared");
    if (output != default_output) {
        require(!lowest_avoided_in(core), "reserved ranges are spared");
        require(core.end() <= memory_limit, "the core lies below the limit");
    }
}

}  // namespace

int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    const std::string_view text = fuzz_input(data, size).take_text();
    const std::string line(text.substr(0, text.find('\0')));
    read_every_value(line);
    place_the_core(line);
    return 0;
}
