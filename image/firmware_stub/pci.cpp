#include "firmware_stub/pci.h"

#include "base/c_library.h"
#include "firmware_stub/handle_list.h"
#include "firmware_stub/log.h"
#include "formats/setup_data.h"
#include "formats/uefi_devices.h"

namespace {

enum class access_width : u32 { word = 1 };
enum class config_word : u32 { vendor = 0x00, device = 0x02, command = 0x04, device_class = 0x0a };

constexpr u16 command_bus_master = bit(2);
constexpr u16 class_vga_controller = 0x0300;
constexpr u16 class_pci_bridge = 0x0604;

constexpr u64 largest_rom = 16 * MiB;

constexpr method<efi_status(efi_pci_io* self, access_width width, config_word offset, uintn count,
                            u16* values)>
    config_read{6};

constexpr method<efi_status(efi_pci_io* self, access_width width, config_word offset, uintn count,
                            const u16* values)>
    config_write{7};

constexpr method<efi_status(efi_pci_io* self, out<size_t> segment, out<size_t> bus,
                            out<size_t> device, out<size_t> function)>
    get_location{14};

bool read_word(efi_pci_io* pci, config_word which, u16& value) {
    return !failed(config_read(pci, access_width::word, which, 1, &value));
}

bool locate(efi_pci_io* pci, pci_location& place) {
    return !failed(get_location(pci, &place.segment, &place.bus, &place.device, &place.function));
}

// Calls visit(handle, protocol) for each device that can be opened.
template <typename Visit>
void for_each_device(const handle_list& handles, Visit visit) {
    for (const efi_handle handle : handles) {
        efi_pci_io* pci;
        open_protocol(handle, pci);
        if (pci)
            visit(handle, pci);
    }
}

bool identify(efi_pci_io* pci, pci_setup_rom& node) {
    if (!read_word(pci, config_word::vendor, node.vendor)) {
        stub_log(STUB_ERROR "Failed to read rom->vendor\n");
        return false;
    }
    if (!read_word(pci, config_word::device, node.devid)) {
        stub_log(STUB_ERROR "Failed to read rom->devid\n");
        return false;
    }
    return locate(pci, node.location);
}

void collect_rom(efi_pci_io* pci, boot_params& params) {
    const memory_region rom{FIRMWARE_FIELD(pci, rom_image), FIRMWARE_FIELD(pci, rom_size)};
    if (rom.start == 0 || rom.size == 0 || rom.size > largest_rom)
        return;

    const u64 node_size = sizeof(pci_setup_rom) + rom.size;
    pool_block<pci_setup_rom> node;
    if (failed(node.allocate(memory_type::loader_data, node_size))) {
        stub_log(STUB_ERROR "Failed to allocate memory for 'rom'\n");
        return;
    }
    *node = {.data = {.type = setup_type_pci_rom, .len = low_half(node_size - sizeof(setup_data))},
             .pcilen = rom.size};
    if (!identify(pci, *node))
        return;
    memcpy(node->romdata(), pointer_to(rom.start), rom.size);
    append_setup_data(params, node.release()->data);
}

// A device on the root bus has no bridge to cut it off, and the display must go on showing.
void disconnect_if_behind_bridge(efi_handle handle, efi_pci_io* pci) {
    pci_location place;
    u16 device_class;
    if (locate(pci, place) && place.bus != 0 &&
        read_word(pci, config_word::device_class, device_class) &&
        device_class != class_vga_controller)
        efi::disconnect_controller(handle, nullptr, nullptr);
}

void stop_if_bridge(efi_handle /*handle*/, efi_pci_io* pci) {
    u16 device_class;
    u16 command;
    if (!read_word(pci, config_word::device_class, device_class) ||
        device_class != class_pci_bridge || !read_word(pci, config_word::command, command) ||
        !(command & command_bus_master))
        return;
    command &= ~command_bus_master;
    if (failed(config_write(pci, access_width::word, config_word::command, 1, &command)))
        stub_log(STUB_ERROR "Failed to disable PCI busmastering\n");
}

}  // namespace

void collect_pci_option_roms(boot_params& params) {
    for_each_device(handle_list(efi_pci_io::guid),
                    [&](efi_handle, efi_pci_io* pci) { collect_rom(pci, params); });
}

void quiesce_pci_bus_masters() {
    const handle_list handles(efi_pci_io::guid);
    if (failed(handles.status()))
        stub_log(STUB_ERROR "Failed to locate PCI I/O handles\n");
    // The drivers go first, while their devices can still finish what they have begun.
    for_each_device(handles, disconnect_if_behind_bridge);
    for_each_device(handles, stop_if_bridge);
}
