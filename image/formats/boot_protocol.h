// The x86 boot protocol, version 2.15: what a loader gives the image, and the image the core.
#pragma once

#include <algorithm>
#include <span>

#include "base/address.h"
#include "base/bits.h"
#include "formats/boot_protocol_offsets.h"

// The longest command line, with its NUL.
inline constexpr size_t cmdline_capacity = 2048;

// The unit of setup_sects.
inline constexpr u32 sector_size = 512;

namespace loadflag {
// The protected-mode code was loaded at 0x100000 and not at 0x10000.
inline constexpr u8 loaded_high = bit(0);
// Tells the core that its address was randomised; choose_kernel_placement sets it.
inline constexpr u8 randomised = bit(1);
// The loader sets this once heap_end_ptr holds a valid value.
inline constexpr u8 can_use_heap = bit(7);
}  // namespace loadflag

namespace xloadflag {
// The image has a 64-bit entry point, 0x200 bytes after the start of its protected-mode code.
inline constexpr u16 entry64 = bit(0);
// The image, these parameters, the command line and the initrd may lie above 4 GiB.
inline constexpr u16 above_4g = bit(1);
// This bit and the next say for which firmware word sizes handover_offset leads to an entry point.
inline constexpr u16 handover32 = bit(2);
inline constexpr u16 handover64 = bit(3);
inline constexpr u16 runtime_services_after_restart = bit(4);
inline constexpr u16 five_levels_supported = bit(5);
inline constexpr u16 five_levels_enabled = bit(6);
inline constexpr u16 mem_encryption = bit(7);
}  // namespace xloadflag

inline constexpr u16 root_read_only = 1;
inline constexpr u16 vid_mode_normal = 0xffff;
// The last byte an initrd may occupy, not one past it: 2 GiB minus 1.
inline constexpr u32 default_initrd_addr_max = 0x7fffffff;

// Loaders written elsewhere read and fill this by fixed offsets, so no field may move or change
// its width. Packing is needed because the header starts at the odd offset 0x1f1, which leaves
// many fields unaligned.
struct [[gnu::packed]] setup_header {
    // The number of setup sectors after the boot sector. By the protocol 0 stands for 4.
    u8 setup_sects;
    u16 root_flags;
    // Counts units of 16 bytes: 0x1000 means 64 KiB.
    u32 syssize;
    u16 ram_size;
    u16 vid_mode;
    u16 root_dev;
    u16 boot_flag;
    // A short jump over the header. Its second byte is the distance, from which a loader can tell
    // where the header ends.
    u16 jump;
    u32 header;
    // The major number is in the upper byte and the minor in the lower, so 2.15 is 0x020f.
    u16 version;
    u32 realmode_swtch;
    u16 start_sys_seg;
    // An offset to a version string, short by 0x200; 0 means that there is none.
    u16 kernel_version;
    u8 type_of_loader;
    u8 loadflags;
    u16 setup_move_size;
    u32 code32_start;
    u32 ramdisk_image;
    u32 ramdisk_size;
    u32 bootsect_kludge;
    // An offset from the start of the setup code, short by 0x200.
    u16 heap_end_ptr;
    u8 ext_loader_ver;
    u8 ext_loader_type;
    // Only the lower 32 bits; the rest is in ext_cmd_line_ptr, so use cmdline_address_of and
    // set_cmdline_address.
    u32 cmd_line_ptr;
    u32 initrd_addr_max;
    u32 kernel_alignment;
    u8 relocatable_kernel;
    // The exponent of a power of two: 21 means 2 MiB.
    u8 min_alignment;
    u16 xloadflags;
    // Leaves out the NUL, unlike cmdline_capacity.
    u32 cmdline_size;
    u32 hardware_subarch;
    u64 hardware_subarch_data;
    // Counted from the start of the protected-mode code, not from the start of the file.
    u32 payload_offset;
    u32 payload_length;
    // The physical address of the first node in a linked list; 0 ends the list.
    u64 setup_data;
    u64 pref_address;
    // The memory the image needs from its start address while it unpacks itself, which is more
    // than the file's size.
    u32 init_size;
    u32 handover_offset;
    u32 kernel_info_offset;
};
// From 0x1f1, 123 bytes reach to 0x26c.
static_assert(sizeof(setup_header) == 123);

// `size` covers this fixed part, while `size_total` also counts variable data placed after it.
struct kernel_info_record {
    u32 header;
    u32 size;
    u32 size_total;
    u32 setup_type_max;
};
static_assert(offsetof(kernel_info_record, header) == 0);
static_assert(offsetof(kernel_info_record, size) == 4);
static_assert(offsetof(kernel_info_record, size_total) == 8);
static_assert(offsetof(kernel_info_record, setup_type_max) == 12);
static_assert(sizeof(kernel_info_record) == 16);

inline constexpr u8 video_mode_monochrome = 7;

// Packed because `capabilities` and `ext_lfb_base` fall on offsets that are not multiples of 4.
struct [[gnu::packed]] screen_info {
    u8 orig_x;
    u8 orig_y;
    u16 ext_mem_k;
    u16 orig_video_page;
    u8 orig_video_mode;
    u8 orig_video_cols;
    u8 flags;
    u8 reserved1;
    u16 orig_video_ega_bx;
    u16 reserved2;
    u8 orig_video_lines;
    u8 orig_video_isVGA;
    u16 orig_video_points;
    u16 lfb_width;
    u16 lfb_height;
    u16 lfb_depth;
    // The lower half of the framebuffer's address; ext_lfb_base holds the upper half.
    u32 lfb_base;
    u32 lfb_size;
    u32 reserved3;
    // Bytes from one line to the next, which can be more than the visible pixels take.
    u16 lfb_linelength;
    // Each colour has a width in bits and the position of its lowest bit: size 8 at position 16
    // fills bits 16 to 23.
    u8 red_size;
    u8 red_pos;
    u8 green_size;
    u8 green_pos;
    u8 blue_size;
    u8 blue_pos;
    u8 rsvd_size;
    u8 rsvd_pos;
    u16 vesapm_seg;
    u16 vesapm_off;
    u16 pages;
    u16 vesa_attributes;
    u32 capabilities;
    u32 ext_lfb_base;
    u16 reserved4;
};
// These checks stop the build when a field is added, removed or resized in a way that shifts the
// ones after it.
static_assert(offsetof(screen_info, orig_x) == 0x00);
static_assert(offsetof(screen_info, orig_y) == 0x01);
static_assert(offsetof(screen_info, ext_mem_k) == 0x02);
static_assert(offsetof(screen_info, orig_video_page) == 0x04);
static_assert(offsetof(screen_info, orig_video_mode) == 0x06);
static_assert(offsetof(screen_info, orig_video_cols) == 0x07);
static_assert(offsetof(screen_info, flags) == 0x08);
static_assert(offsetof(screen_info, orig_video_ega_bx) == 0x0a);
static_assert(offsetof(screen_info, orig_video_lines) == 0x0e);
static_assert(offsetof(screen_info, orig_video_isVGA) == 0x0f);
static_assert(offsetof(screen_info, orig_video_points) == 0x10);
static_assert(offsetof(screen_info, lfb_width) == 0x12);
static_assert(offsetof(screen_info, lfb_height) == 0x14);
static_assert(offsetof(screen_info, lfb_depth) == 0x16);
static_assert(offsetof(screen_info, lfb_base) == 0x18);
static_assert(offsetof(screen_info, lfb_size) == 0x1c);
static_assert(offsetof(screen_info, lfb_linelength) == 0x24);
static_assert(offsetof(screen_info, red_size) == 0x26);
static_assert(offsetof(screen_info, red_pos) == 0x27);
static_assert(offsetof(screen_info, green_size) == 0x28);
static_assert(offsetof(screen_info, green_pos) == 0x29);
static_assert(offsetof(screen_info, blue_size) == 0x2a);
static_assert(offsetof(screen_info, blue_pos) == 0x2b);
static_assert(offsetof(screen_info, rsvd_size) == 0x2c);
static_assert(offsetof(screen_info, rsvd_pos) == 0x2d);
static_assert(offsetof(screen_info, vesapm_seg) == 0x2e);
static_assert(offsetof(screen_info, vesapm_off) == 0x30);
static_assert(offsetof(screen_info, pages) == 0x32);
static_assert(offsetof(screen_info, vesa_attributes) == 0x34);
static_assert(offsetof(screen_info, capabilities) == 0x36);
static_assert(offsetof(screen_info, ext_lfb_base) == 0x3a);
static_assert(sizeof(screen_info) == 64);

// The size of the base EDID block; extension blocks have no room here.
struct edid_info {
    u8 bytes[128];
};

struct [[gnu::packed]] ist_info {
    u32 signature;
    u32 command;
    u32 event;
    u32 perf_level;
};
static_assert(offsetof(ist_info, signature) == 0);
static_assert(offsetof(ist_info, command) == 4);
static_assert(offsetof(ist_info, event) == 8);
static_assert(offsetof(ist_info, perf_level) == 12);
static_assert(sizeof(ist_info) == 16);

// Without packing, the structure would be padded from 74 to 80 bytes, and the entries of `eddbuf`
// would no longer line up.
struct [[gnu::packed]] edd_device_params {
    u16 length;
    u16 info_flags;
    u32 cylinders;
    u32 heads;
    u32 sectors_per_track;
    u64 number_of_sectors;
    u16 bytes_per_sector;
    u8 device_path[48];
};
static_assert(offsetof(edd_device_params, length) == 0);
static_assert(offsetof(edd_device_params, bytes_per_sector) == 24);
static_assert(sizeof(edd_device_params) == 74);

struct [[gnu::packed]] edd_info {
    u8 device;
    u8 version;
    u16 interface_support;
    u16 legacy_max_cylinder;
    u8 legacy_max_head;
    u8 legacy_sectors_per_track;
    edd_device_params params;
};
static_assert(offsetof(edd_info, device) == 0);
static_assert(offsetof(edd_info, version) == 1);
static_assert(offsetof(edd_info, interface_support) == 2);
static_assert(offsetof(edd_info, legacy_max_cylinder) == 4);
static_assert(offsetof(edd_info, legacy_max_head) == 6);
static_assert(offsetof(edd_info, legacy_sectors_per_track) == 7);
static_assert(offsetof(edd_info, params) == 8);
static_assert(sizeof(edd_info) == 82);

// Records which word size the firmware has, so that the core knows how to read its tables.
inline constexpr u32 efi_loader_signature_64 = signature("EL64");
inline constexpr u32 efi_loader_signature_32 = signature("EL32");

// The two 64-bit addresses are split, with their upper halves at the end: efi_systab pairs with
// efi_systab_hi, and efi_memmap with efi_memmap_hi.
struct [[gnu::packed]] efi_info {
    u32 efi_loader_signature;
    u32 efi_systab;
    u32 efi_memdesc_size;
    u32 efi_memdesc_version;
    u32 efi_memmap;
    u32 efi_memmap_size;
    u32 efi_systab_hi;
    u32 efi_memmap_hi;
};
static_assert(offsetof(efi_info, efi_loader_signature) == 0);
static_assert(offsetof(efi_info, efi_systab) == 4);
static_assert(offsetof(efi_info, efi_memdesc_size) == 8);
static_assert(offsetof(efi_info, efi_memdesc_version) == 12);
static_assert(offsetof(efi_info, efi_memmap) == 16);
static_assert(offsetof(efi_info, efi_memmap_size) == 20);
static_assert(offsetof(efi_info, efi_systab_hi) == 24);
static_assert(offsetof(efi_info, efi_memmap_hi) == 28);
static_assert(sizeof(efi_info) == 32);

// The values of `secure_boot`.
enum efi_secureboot_mode : u8 {
    // What a zeroed parameter block holds, so it means that nobody has looked yet.
    efi_secureboot_mode_unset = 0,
    efi_secureboot_mode_unknown = 1,
    // Also the answer when the firmware has no SecureBoot variable.
    efi_secureboot_mode_disabled = 2,
    efi_secureboot_mode_enabled = 3,
};

enum class e820_type : u32 {
    ram = 1,
    reserved = 2,
    // Usable as ordinary memory once the ACPI tables in it have been read.
    acpi = 3,
    // Must be preserved, unlike the type above.
    nvs = 4,
    unusable = 5,
    pmem = 7,
    soft_reserved = 0xefffffff,
};

// Packed to 20 bytes; natural alignment would make it 24 and shift every entry after the first.
struct [[gnu::packed]] boot_e820_entry {
    u64 addr;
    u64 size;
    e820_type type;
};
static_assert(offsetof(boot_e820_entry, addr) == 0);
static_assert(offsetof(boot_e820_entry, size) == 8);
static_assert(offsetof(boot_e820_entry, type) == 16);
static_assert(sizeof(boot_e820_entry) == 20);

// 128 entries of 20 bytes run from 0x2d0 to 0xcd0, and the 48 reserved bytes after them reach
// `eddbuf` at 0xd00.
inline constexpr size_t e820_table_capacity = 128;

// One page that the loader or the stub fills and the core reads. The reserved arrays keep the
// later fields at their fixed offsets, so a new field has to be taken out of one of them.
struct [[gnu::packed]] boot_params {
    // The member has the same name as its type, so the type needs the `struct` keyword.
    struct screen_info screen_info;
    u8 apm_bios_info[20];
    u8 reserved1[4];
    u64 tboot_addr;
    struct ist_info ist_info;
    u64 acpi_rsdp_addr;
    u8 reserved2[8];
    u8 hd0_info[16];
    u8 hd1_info[16];
    u8 sys_desc_table[16];
    u8 olpc_ofw_header[16];
    // The next three are upper halves of values whose lower halves are in `hdr`. They must be 0
    // when the value fits in 32 bits.
    u32 ext_ramdisk_image;
    u32 ext_ramdisk_size;
    u32 ext_cmd_line_ptr;
    u8 reserved3[112];
    u32 cc_blob_address;
    struct edid_info edid_info;
    struct efi_info efi_info;
    u32 alt_mem_k;
    // Assembly reaches this field through BOOT_PARAMS_SCRATCH, so moving it means changing that
    // constant too.
    u32 scratch;
    // Can say up to 255, more than the table holds; e820_map_of applies the limit.
    u8 e820_entries;
    u8 eddbuf_entries;
    u8 edd_mbr_sig_buf_entries;
    u8 kbd_status;
    // Holds an efi_secureboot_mode.
    u8 secure_boot;
    u8 reserved4[2];
    // A loader that follows the protocol leaves 0 here. Any other value shows that it copied bytes
    // of the file around the header without clearing the fields there.
    u8 sentinel;
    u8 reserved5;
    setup_header hdr;
    u8 reserved6[36];
    u32 edd_mbr_sig_buffer[16];
    boot_e820_entry e820_table[e820_table_capacity];
    u8 reserved7[48];
    edd_info eddbuf[6];
    u8 reserved8[276];
};
static_assert(offsetof(boot_params, apm_bios_info) == 0x040);
static_assert(offsetof(boot_params, tboot_addr) == 0x058);
static_assert(offsetof(boot_params, ist_info) == 0x060);
static_assert(offsetof(boot_params, acpi_rsdp_addr) == 0x070);
static_assert(offsetof(boot_params, hd0_info) == 0x080);
static_assert(offsetof(boot_params, ext_ramdisk_image) == 0x0c0);
static_assert(offsetof(boot_params, ext_ramdisk_size) == 0x0c4);
static_assert(offsetof(boot_params, ext_cmd_line_ptr) == 0x0c8);
static_assert(offsetof(boot_params, cc_blob_address) == 0x13c);
static_assert(offsetof(boot_params, edid_info) == 0x140);
static_assert(offsetof(boot_params, efi_info) == 0x1c0);
static_assert(offsetof(boot_params, alt_mem_k) == 0x1e0);
static_assert(offsetof(boot_params, e820_entries) == 0x1e8);
static_assert(offsetof(boot_params, eddbuf_entries) == 0x1e9);
static_assert(offsetof(boot_params, edd_mbr_sig_buf_entries) == 0x1ea);
static_assert(offsetof(boot_params, kbd_status) == 0x1eb);
static_assert(offsetof(boot_params, secure_boot) == 0x1ec);
static_assert(offsetof(boot_params, sentinel) == 0x1ef);
static_assert(offsetof(boot_params, edd_mbr_sig_buffer) == 0x290);
static_assert(offsetof(boot_params, e820_table) == 0x2d0);
static_assert(offsetof(boot_params, eddbuf) == 0xd00);
static_assert(sizeof(boot_params) == 4096);

// The header lies at the same offsets in the file.
static_assert(offsetof(boot_params, hdr.setup_sects) == 0x1f1);
static_assert(offsetof(boot_params, hdr.root_flags) == 0x1f2);
static_assert(offsetof(boot_params, hdr.syssize) == 0x1f4);
static_assert(offsetof(boot_params, hdr.vid_mode) == 0x1fa);
static_assert(offsetof(boot_params, hdr.boot_flag) == 0x1fe);
static_assert(offsetof(boot_params, hdr.jump) == 0x200);
static_assert(offsetof(boot_params, hdr.header) == 0x202);
static_assert(offsetof(boot_params, hdr.version) == 0x206);
static_assert(offsetof(boot_params, hdr.realmode_swtch) == 0x208);
static_assert(offsetof(boot_params, hdr.start_sys_seg) == 0x20c);
static_assert(offsetof(boot_params, hdr.kernel_version) == 0x20e);
static_assert(offsetof(boot_params, hdr.type_of_loader) == 0x210);
static_assert(offsetof(boot_params, hdr.setup_move_size) == 0x212);
static_assert(offsetof(boot_params, hdr.code32_start) == 0x214);
static_assert(offsetof(boot_params, hdr.ramdisk_image) == 0x218);
static_assert(offsetof(boot_params, hdr.ramdisk_size) == 0x21c);
static_assert(offsetof(boot_params, hdr.cmd_line_ptr) == 0x228);
static_assert(offsetof(boot_params, hdr.initrd_addr_max) == 0x22c);
static_assert(offsetof(boot_params, hdr.relocatable_kernel) == 0x234);
static_assert(offsetof(boot_params, hdr.min_alignment) == 0x235);
static_assert(offsetof(boot_params, hdr.xloadflags) == 0x236);
static_assert(offsetof(boot_params, hdr.cmdline_size) == 0x238);
static_assert(offsetof(boot_params, hdr.payload_offset) == 0x248);
static_assert(offsetof(boot_params, hdr.payload_length) == 0x24c);
static_assert(offsetof(boot_params, hdr.setup_data) == 0x250);
static_assert(offsetof(boot_params, hdr.pref_address) == 0x258);
static_assert(offsetof(boot_params, hdr.handover_offset) == 0x264);
static_assert(offsetof(boot_params, hdr.kernel_info_offset) == 0x268);

// What assembly knows.
static_assert(offsetof(boot_params, scratch) == BOOT_PARAMS_SCRATCH);
static_assert(offsetof(boot_params, hdr) == BOOT_PARAMS_HDR);
static_assert(offsetof(boot_params, hdr.loadflags) == BOOT_PARAMS_LOADFLAGS);
static_assert(offsetof(boot_params, hdr.heap_end_ptr) == BOOT_PARAMS_HEAP_END_PTR);
static_assert(offsetof(boot_params, hdr.kernel_alignment) == BOOT_PARAMS_KERNEL_ALIGNMENT);
static_assert(offsetof(boot_params, hdr.init_size) == BOOT_PARAMS_INIT_SIZE);

// 0 when there is no command line.
inline u64 cmdline_address_of(const boot_params& params) {
    // Halves of 0x10000000 and 1 give 0x110000000.
    return join_halves(params.hdr.cmd_line_ptr, params.ext_cmd_line_ptr);
}

inline void set_cmdline_address(boot_params& params, u64 address) {
    // Both halves are written each time, so that no old upper half is left to pair with a new
    // lower one.
    params.hdr.cmd_line_ptr = low_half(address);
    params.ext_cmd_line_ptr = high_half(address);
}

inline memory_region initrd_of(const boot_params& params) {
    // Address and size are each split in the same way; a size of 0 means that there is no initrd.
    return {join_halves(params.hdr.ramdisk_image, params.ext_ramdisk_image),
            join_halves(params.hdr.ramdisk_size, params.ext_ramdisk_size)};
}

inline void set_initrd(boot_params& params, memory_region initrd) {
    params.hdr.ramdisk_image = low_half(initrd.start);
    params.ext_ramdisk_image = high_half(initrd.start);
    params.hdr.ramdisk_size = low_half(initrd.size);
    params.ext_ramdisk_size = high_half(initrd.size);
}

inline std::span<const boot_e820_entry> e820_map_of(const boot_params& params) {
    // A count of 200 is cut to 128, and 0 gives an empty span. The span points into `params` and
    // is valid only as long as that block is.
    return {params.e820_table, std::min<size_t>(params.e820_entries, e820_table_capacity)};
}
