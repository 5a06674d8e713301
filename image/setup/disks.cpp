/*
 * Walks the BIOS's hard disk numbers from 0x80 and fills the boot parameters with disk records and
 * MBR signatures. Records are packed in the order found, while a signature's slot follows from its
 * drive number, so equal indices in the two arrays may mean different disks. A drive without the
 * extensions gets no record, but its first sector is still tried.
 */
#include "setup/disks.h"

#include <iterator>
#include <string_view>

#include "base/c_library.h"
#include "machine/real_mode.h"
#include "setup/bios.h"
#include "setup/cmdline.h"
#include "setup/console.h"
#include "setup/params.h"

namespace {

constexpr bios_function read_one_sector{bios_disk, 0x0201};
constexpr bios_function get_legacy_geometry{bios_disk, 0x0800};
constexpr bios_function check_extensions{bios_disk, 0x4100};
constexpr bios_function get_device_params{bios_disk, 0x4800};

constexpr u8 first_hard_disk = 0x80;
constexpr u8 disk_count = std::extent_v<decltype(boot_params::edd_mbr_sig_buffer)>;

constexpr u16 boot_magic = 0xaa55;
constexpr u16 swapped_boot_magic = 0x55aa;

struct [[gnu::packed]] master_boot_record {
    u8 code[0x1b8];
    u32 disk_signature;
    u16 reserved;
    u8 partitions[64];
    u16 magic;
};
static_assert(offsetof(master_boot_record, disk_signature) == 0x1b8);
static_assert(offsetof(master_boot_record, magic) == 0x1fe);
static_assert(sizeof(master_boot_record) == sector_size);

enum class probe_scope { nothing, records, records_and_signatures };

probe_scope scope_wanted() {
    char buffer[sizeof "skipmbr"];
    // An absent or empty value matches neither test below and leads to the full probe.
    const std::string_view value =
        setup_cmdline_value("edd", buffer, sizeof buffer) > 0 ? buffer : "";
    if (value == "off")
        return probe_scope::nothing;
    if (value == "skipmbr" || value == "skip")
        return probe_scope::records;
    return probe_scope::records_and_signatures;
}

void add_legacy_geometry(edd_info& disk) {
    const bios_reg_frame reply =
        ask_bios(get_legacy_geometry, {.dx = disk.device, .null_es = true});
    if (reply.carry())
        return;
    // The cylinder's top two bits sit above the sector count in CL. CL 0xc5 with CH 0xff gives
    // cylinder 0x3ff and 5 sectors per track.
    disk.legacy_max_cylinder = register_pair(bit_field(reply.cl, 7, 6), reply.ch);
    disk.legacy_max_head = reply.dh;
    disk.legacy_sectors_per_track = bit_field(reply.cl, 5, 0);
}

// All zeros for a drive without the extensions.
edd_info describe_disk(u8 drive) {
    edd_info disk{};
    const bios_reg_frame reply =
        ask_bios(check_extensions, {.bx = swapped_boot_magic, .dx = drive});
    // A BIOS that knows the call swaps the bytes in BX. One that leaves BX alone fails this test
    // even if it clears the carry.
    if (reply.carry() || reply.bx != boot_magic)
        return disk;

    disk.device = drive;
    disk.version = reply.ah;
    disk.interface_support = reply.cx;
    // The BIOS reads the buffer's size from this field, so it must be set before the call.
    disk.params.length = sizeof disk.params;
    ask_bios(get_device_params, {.dx = drive, .si = machine::offset_of(&disk.params)});
    add_legacy_geometry(disk);
    return disk;
}

void store_record(const edd_info& disk) {
    // Once the array is full, further disks are dropped.
    if (setup_params.eddbuf_entries < std::size(setup_params.eddbuf))
        setup_params.eddbuf[setup_params.eddbuf_entries++] = disk;
}

// Borrowed from the still unused heap, and aligned so that DMA crosses no 64 KiB boundary.
// Null without room.
void* sector_buffer(u32 size) {
    const u16 heap = machine::end_of_program();
    // Rounds the linear address up, not the offset. With a size of 0x200 and a linear address of
    // 0x13450 the remainder is 0x50, so 0x1b0 is added; the outer remainder adds nothing to an
    // aligned address. The sum is kept in 32 bits so that the room check sees it before it is
    // narrowed.
    const u32 start = heap + (size - machine::linear_address_of(heap) % size) % size;
    if (!loader_gave_heap() || start + size > setup_params.hdr.heap_end_ptr)
        return nullptr;
    return memset(machine::object_at(static_cast<u16>(start)), 0, size);
}

void store_signature(u8 drive, u16 bytes_per_sector) {
    constexpr u16 first_sector = 1;
    const auto* mbr = static_cast<const master_boot_record*>(
        sector_buffer(bytes_per_sector != 0 ? bytes_per_sector : sector_size));
    if (!mbr)
        return;
    if (ask_bios(read_one_sector, {.bx = machine::offset_of(mbr), .cx = first_sector, .dx = drive})
            .carry())
        return;

    const u8 slot = drive - first_hard_disk;
    setup_params.edd_mbr_sig_buffer[slot] = mbr->disk_signature;
    // The count reaches to the last slot with a valid boot magic. If only drives 0x80 and 0x82
    // have one, it becomes 3 and slot 1 lies within it. A signature without the magic is stored
    // but does not raise the count.
    if (mbr->magic == boot_magic)
        setup_params.edd_mbr_sig_buf_entries = slot + 1;
}

}  // namespace

void probe_disk_params() {
    const probe_scope scope = scope_wanted();
    if (scope == probe_scope::nothing)
        return;

    // Some BIOSes hang here, so the way out is shown first.
    const bool quiet = setup_cmdline_flag("quiet");
    if (!quiet)
        setup_puts("Probing EDD (edd=off to disable)... ");

    for (u8 drive = first_hard_disk; drive < first_hard_disk + disk_count; ++drive) {
        const edd_info disk = describe_disk(drive);
        if (disk.device != 0)
            store_record(disk);
        if (scope == probe_scope::records_and_signatures)
            store_signature(drive, disk.params.bytes_per_sector);
    }

    if (!quiet)
        setup_puts("ok\n");
}
