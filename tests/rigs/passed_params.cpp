/*
 * Checks that a boot loader's parameter block reaches the core unchanged except where the image
 * may write. run_to_image_entry takes the block before the image runs, and received_params
 * rebuilds it from the core's report. unexplained_changes has passed_on work out what should have
 * arrived, and compares byte by byte, leaving out the bits in written_by_image. The layout table
 * names the bytes for the messages and says which of them are cleared when sentinel is set.
 */
#include "rigs/passed_params.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "base/memory.h"
#include "support/hex.h"

namespace {

// Where the protocol puts the 64-bit entry, after the 32-bit one.
constexpr u64 long_mode_entry_distance = 0x200;

// What the image's scrub does to a field when a loader leaves `sentinel` set.
enum class scrub { keeps, clears };
using enum scrub;

// Covers the bytes from offset up to, but not including, end(). Entries in layout must not
// overlap, because field_at takes the first that holds a byte; so screen_info starts at 0x002,
// after its two cursor bytes.
struct field {
    std::string_view name;
    u32 offset;
    u32 size;
    scrub fate;

    u32 end() const { return offset + size; }
    bool holds(u32 place) const { return place >= offset && place < end(); }
};

// The zero page of the boot protocol. Bytes that no field holds are padding.
constexpr field layout[] = {
    {"screen_info.orig_x", 0x000, 1, keeps},
    {"screen_info.orig_y", 0x001, 1, keeps},
    {"screen_info", 0x002, 0x3e, keeps},
    {"apm_bios_info", 0x040, 0x14, keeps},
    {"tboot_addr", 0x058, 8, keeps},
    {"ist_info", 0x060, 0x10, keeps},
    {"acpi_rsdp_addr", 0x070, 8, clears},
    {"hd0_info", 0x080, 0x10, keeps},
    {"hd1_info", 0x090, 0x10, keeps},
    {"sys_desc_table", 0x0a0, 0x10, keeps},
    {"olpc_ofw_header", 0x0b0, 0x10, keeps},
    {"ext_ramdisk_image", 0x0c0, 4, clears},
    {"ext_ramdisk_size", 0x0c4, 4, clears},
    {"ext_cmd_line_ptr", 0x0c8, 4, clears},
    {"cc_blob_address", 0x13c, 4, keeps},
    {"edid_info", 0x140, 0x80, clears},
    {"efi_info", 0x1c0, 0x20, keeps},
    {"alt_mem_k", 0x1e0, 4, keeps},
    {"scratch", 0x1e4, 4, keeps},
    {"e820_entries", 0x1e8, 1, keeps},
    {"eddbuf_entries", 0x1e9, 1, keeps},
    {"edd_mbr_sig_buf_entries", 0x1ea, 1, keeps},
    {"kbd_status", 0x1eb, 1, clears},
    {"secure_boot", 0x1ec, 1, keeps},
    {"sentinel", 0x1ef, 1, clears},
    {"hdr.setup_sects", 0x1f1, 1, keeps},
    {"hdr.root_flags", 0x1f2, 2, keeps},
    {"hdr.syssize", 0x1f4, 4, keeps},
    {"hdr.ram_size", 0x1f8, 2, keeps},
    {"hdr.vid_mode", 0x1fa, 2, keeps},
    {"hdr.root_dev", 0x1fc, 2, keeps},
    {"hdr.boot_flag", 0x1fe, 2, keeps},
    {"hdr.jump", 0x200, 2, keeps},
    {"hdr.header", 0x202, 4, keeps},
    {"hdr.version", 0x206, 2, keeps},
    {"hdr.realmode_swtch", 0x208, 4, keeps},
    {"hdr.start_sys_seg", 0x20c, 2, keeps},
    {"hdr.kernel_version", 0x20e, 2, keeps},
    {"hdr.type_of_loader", 0x210, 1, keeps},
    {"hdr.loadflags", 0x211, 1, keeps},
    {"hdr.setup_move_size", 0x212, 2, keeps},
    {"hdr.code32_start", 0x214, 4, keeps},
    {"hdr.ramdisk_image", 0x218, 4, keeps},
    {"hdr.ramdisk_size", 0x21c, 4, keeps},
    {"hdr.bootsect_kludge", 0x220, 4, keeps},
    {"hdr.heap_end_ptr", 0x224, 2, keeps},
    {"hdr.ext_loader_ver", 0x226, 1, keeps},
    {"hdr.ext_loader_type", 0x227, 1, keeps},
    {"hdr.cmd_line_ptr", 0x228, 4, keeps},
    {"hdr.initrd_addr_max", 0x22c, 4, keeps},
    {"hdr.kernel_alignment", 0x230, 4, keeps},
    {"hdr.relocatable_kernel", 0x234, 1, keeps},
    {"hdr.min_alignment", 0x235, 1, keeps},
    {"hdr.xloadflags", 0x236, 2, keeps},
    {"hdr.cmdline_size", 0x238, 4, keeps},
    {"hdr.hardware_subarch", 0x23c, 4, keeps},
    {"hdr.hardware_subarch_data", 0x240, 8, keeps},
    {"hdr.payload_offset", 0x248, 4, keeps},
    {"hdr.payload_length", 0x24c, 4, keeps},
    {"hdr.setup_data", 0x250, 8, keeps},
    {"hdr.pref_address", 0x258, 8, keeps},
    {"hdr.init_size", 0x260, 4, keeps},
    {"hdr.handover_offset", 0x264, 4, keeps},
    {"hdr.kernel_info_offset", 0x268, 4, keeps},
    {"edd_mbr_sig_buffer", 0x290, 0x40, keeps},
    {"e820_table", 0x2d0, 0xa00, keeps},
    {"eddbuf", 0xd00, 0x1ec, keeps},
};

constexpr u32 page_bytes = 0x1000;
static_assert(sizeof(boot_params) == page_bytes);

// Of a change, a line shows no more than this.
constexpr u32 shown_bytes = 16;

// What the image writes on the boot-loader roads, and the bits of it.
constexpr struct {
    std::string_view field;
    u64 bits;
} written_by_image[] = {
    {"screen_info.orig_x", 0xff},  // The console leaves the cursor where its text ended.
    {"screen_info.orig_y", 0xff},  // And its row.
    {"acpi_rsdp_addr", ~u64{0}},   // The root pointer, found for the core.
    {"cc_blob_address", ~u64{0}},  // Never a loader's value; only the blob of an SEV-SNP guest.
    {"scratch", ~u64{0}},          // The 32-bit entry's stack for its one call.
    {"hdr.loadflags", 0x02},       // The core was placed at random.
    {"hdr.xloadflags", 0x80},      // The command line asks for memory encryption.
};

const field* field_at(u32 place) {
    const auto found =
        std::ranges::find_if(layout, [place](const field& f) { return f.holds(place); });
    return found == std::end(layout) ? nullptr : found;
}

const field& field_named(std::string_view name) {
    const auto found = std::ranges::find(layout, name, &field::name);
    // A misspelt name in written_by_image ends up here instead of silently excusing nothing.
    if (found == std::end(layout))
        throw std::logic_error("no field " + std::string(name) + " in the zero page");
    return *found;
}

u8 bits_the_image_may_write(u32 place) {
    // Bits count from the field's first byte, the lowest: for hdr.xloadflags, 0x80 gives 0x80 at
    // 0x236 and 0 at 0x237. Where no entry holds the byte, nothing may change.
    for (const auto& [name, bits] : written_by_image)
        if (const field& f = field_named(name); f.holds(place))
            return static_cast<u8>(bits >> 8 * (place - f.offset));
    return 0;
}

// The loader's block, as the image must hand it on where it writes nothing.
byte_vector passed_on(const boot_params& given) {
    byte_vector bytes(bytes_of(given).begin(), bytes_of(given).end());
    // With sentinel at 0 the block passes as it is. Otherwise padding and the fields marked
    // clears, sentinel among them, become 0, and the rest stays.
    if (given.sentinel != 0)
        for (u32 place = 0; place < page_bytes; ++place)
            if (const field* f = field_at(place); !f || f->fate == clears)
                bytes[place] = 0;
    return bytes;
}

std::string hex_bytes(std::span<const u8> bytes) {
    std::ostringstream text;
    text << std::hex << std::setfill('0');
    for (const char* gap = ""; const u8 byte : bytes) {
        // setw holds for one number only, and unsigned keeps the byte from being printed as a
        // character.
        text << gap << std::setw(2) << unsigned{byte};
        gap = " ";
    }
    return text.str();
}

}  // namespace

boot_params run_to_image_entry(emulator& vm, const guest& machine) {
    const protocol_options& loader = machine.protocol;
    const bool long_mode = machine.entry == road::protocol64;
    // An image at 0x100000 is stopped at 0x100200 on the 64-bit road, and at 0x100000 otherwise.
    vm.debug().run_to(loader.image_address + (long_mode ? long_mode_entry_distance : 0));
    // This copies the block out, so what the guest writes later does not alter it.
    return load<boot_params>(vm.read_physical(loader.params_address, page_bytes).data());
}

boot_params received_params(const core_report& report) {
    // Bytes that no row mentions stay 0 and are compared as such.
    byte_vector bytes(page_bytes);
    for (const report_line& row : report.all("boot_params bytes")) {
        std::istringstream words(row.text);
        std::string start, digits;
        words >> start >> digits;
        const u64 offset = std::stoull(start, nullptr, 0);
        // Two digits make a byte. A row that ends past the page is refused before it can write
        // outside the vector.
        if (digits.size() % 2 != 0 || offset + digits.size() / 2 > page_bytes)
            throw std::runtime_error("a row of boot_params out of shape: " + row.text);
        // A row of "0x1f0 0a0b" sets byte 0x1f0 to 0x0a and 0x1f1 to 0x0b.
        for (size_t i = 0; i < digits.size(); i += 2)
            bytes[offset + i / 2] = static_cast<u8>(std::stoul(digits.substr(i, 2), nullptr, 16));
    }
    return load<boot_params>(bytes.data());
}

std::vector<std::string> unexplained_changes(const boot_params& given, const core_report& report) {
    const byte_vector before = passed_on(given);
    // Kept in a variable, because the span below refers to its bytes.
    const boot_params received = received_params(report);
    const std::span after = bytes_of(received);
    const auto unexplained = [&](u32 place) {
        // Only bits that differ and that the image may not write count. If hdr.loadflags goes from
        // 0x01 to 0x03, the difference 0x02 is allowed; from 0x01 to 0x83, 0x80 remains.
        return ((before[place] ^ after[place]) & ~bits_the_image_may_write(place)) != 0;
    };

    std::vector<std::string> changes;
    for (u32 place = 0; place < page_bytes; ++place) {
        if (!unexplained(place))
            continue;
        // A small field is shown whole, a large one or padding from the first changed byte.
        const field* f = field_at(place);
        u32 end = f ? f->end() : place + 1;
        // Padding runs on to the next field or the end of the page, so a gap gives one line,
        // however many of its bytes changed.
        while (!f && end < page_bytes && !field_at(end))
            ++end;
        // If edid_info, 0x80 bytes long, changes at 0x150, it is shown from there for 16 bytes;
        // the 4-byte hdr.cmdline_size changed at 0x23a is shown from 0x238.
        const u32 first = f && f->size <= shown_bytes ? f->offset : place;
        const u32 shown = std::min(end - first, shown_bytes);
        changes.push_back((f ? std::string(f->name) : "padding") + " at " + hex(first) + ": " +
                          hex_bytes(std::span(before).subspan(first, shown)) + " became " +
                          hex_bytes(after.subspan(first, shown)));
        // The loop's own step then moves past the field, so later changes in a large field get no
        // line.
        place = end - 1;
    }
    return changes;
}
