/*
 * Prints what UEFI firmware and the boot stub left behind: the system table, the configuration
 * tables reached through it, the secure boot state, the frame buffer and the option ROMs. The
 * loader signature selects a 32-bit or 64-bit word, and the code that depends on the width of
 * firmware's own fields is a template on that word. Nothing is printed unless a system table
 * address was passed.
 */
#include "core/firmware_report.h"

#include "core/console.h"
#include "core/crc32.h"
#include "core/event_log_report.h"
#include "formats/setup_data.h"
#include "formats/stub_tables.h"

namespace {

// The constructor forms a reference from the split address at once, so the caller must have ruled
// out a zero address before making one of these.
template <typename Word>
class firmware_tables {
public:
    explicit firmware_tables(const efi_info& info)
        : system(*pointer_to<efi_system_table<Word>>(
              join_halves(info.efi_systab, info.efi_systab_hi))) {}

    template <typename Table>
    const Table* find(const efi_guid& guid) const {
        // Callers take null as an absent table and leave out its line.
        return pointer_to<Table>(config_table_for<Word>(guid, system.tables, system.nr_tables));
    }

    const efi_system_table<Word>& system;
};

void report_memory_map(const char* name, u64 address, u64 size, u64 stride) {
    u64 pages = 0;
    // The step is the firmware's own stride, since UEFI lets its descriptors be larger than the
    // struct known here; a plain array walk would drift off them.
    for (const efi_memory_descriptor& range : efi_memory_map(address, size, stride))
        pages += range.number_of_pages;
    print("  %s: at %#lx size %lu stride %lu bytes %#lx\n", name, address, size, stride,
          pages * page_size);
}

// Tells random bytes from a blank without giving them away.
unsigned bits_set_in(std::span<const u8> bytes) {
    unsigned count = 0;
    // The inner loop stops once the highest set bit is shifted out: 0x05 adds 1, 0 and 1, then
    // ends after three steps.
    for (u8 byte : bytes)
        for (; byte != 0; byte >>= 1)
            count += byte & 1;
    return count;
}

template <typename Word>
void report_tables(const efi_info& info) {
    const firmware_tables<Word> tables(info);
    // The header begins with an eight-character signature that has no terminator, hence the
    // precision in the format.
    print("  firmware: bits %lu signature %.8s tables %u boot-services %#lx\n", 8 * sizeof(Word),
          reinterpret_cast<const char*>(&tables.system.hdr), tables.system.nr_tables,
          u64{tables.system.boot_services});
    report_memory_map("firmware map", join_halves(info.efi_memmap, info.efi_memmap_hi),
                      info.efi_memmap_size, info.efi_memdesc_size);

    if (const auto* map = tables.template find<boot_memory_map>(BOOT_MEMORY_MAP_GUID))
        report_memory_map("map table", map->descriptors_address(), map->map_size,
                          map->descriptor_size);
    if (const auto* initrd = tables.template find<nevra_efi_initrd>(NEVRA_EFI_INITRD_MEDIA_GUID))
        print("  initrd table: at %#lx size %lu\n", initrd->base, initrd->size);
    if (const auto* seed = tables.template find<nevra_efi_random_seed>(BOOT_RANDOM_SEED_GUID))
        print("  seed: size %u bits-set %u\n", seed->size, bits_set_in({seed->bits(), seed->size}));
    if (const auto* log = tables.template find<nevra_efi_tpm_eventlog>(BOOT_EVENT_LOG_GUID))
        report_event_log(*log);
}

void report_secure_boot(u8 mode) {
    constexpr const char* names[] = {"unset", "unknown", "disabled", "enabled"};
    // The mode indexes the names just below their count, so 3 prints "enabled" and 4 prints "?".
    print("  secure boot: %s\n", mode < std::size(names) ? names[mode] : "?");
}

void report_frame_buffer(const screen_info& screen) {
    // A size of zero means that there is no frame buffer to describe.
    if (screen.lfb_size != 0)
        print("  frame buffer: type %#x at %#lx size %u width %u height %u depth %u pitch %u\n",
              screen.orig_video_isVGA, join_halves(screen.lfb_base, screen.ext_lfb_base),
              screen.lfb_size, screen.lfb_width, screen.lfb_height, screen.lfb_depth,
              screen.lfb_linelength);
}

void report_option_roms(const boot_params& params) {
    for (const setup_data& node : setup_data_list(params)) {
        if (node.type != setup_type_pci_rom)
            continue;
        // The record begins with its setup_data header, so both share one address. The type check
        // above is what makes this view of the node valid.
        const auto& rom = *pointer_to<pci_setup_rom>(address_of(&node));
        const auto& [segment, bus, device, function] = rom.location;
        print("  option rom: %04lx:%02lx:%02lx.%lx id %04x:%04x size %lu crc %#x\n", segment, bus,
              device, function, rom.vendor, rom.devid, rom.pcilen,
              crc32_of({rom.romdata(), rom.pcilen}));
    }
}

}  // namespace

void report_firmware(const boot_params& params) {
    // The other roads may pass the signature alone.
    const efi_info& info = params.efi_info;
    // Both halves must be zero, because a table at a multiple of 4 GiB has a low half of zero.
    if (info.efi_systab == 0 && info.efi_systab_hi == 0)
        return;
    // An unknown signature skips the tables, whose layout would be a guess, but not the reports
    // that follow.
    if (info.efi_loader_signature == efi_loader_signature_64)
        report_tables<u64>(info);
    else if (info.efi_loader_signature == efi_loader_signature_32)
        report_tables<u32>(info);
    report_secure_boot(params.secure_boot);
    report_frame_buffer(params.screen_info);
    report_option_roms(params);
}
