// 32-bit firmware refuses a 64-bit file, so the loader lays the image out and calls its ".compat"
// entry. The image runs under the loader's handle, and its Exit ends the loader too.

#include <string_view>

#include "base/c_library.h"
#include "formats/pe.h"
#include "loaders/uefi/segment_watch.h"
#include "loaders/uefi/start.h"

namespace {

struct pe_file_view {
    explicit pe_file_view(const u8* file)
        : coff(*reinterpret_cast<const coff_header*>(
              file + reinterpret_cast<const dos_header*>(file)->pe_header_offset)),
          optional(*reinterpret_cast<const pe_optional_header*>(&coff + 1)),
          sections(pointer_to<pe_section>(address_of(&optional) + coff.size_of_optional_header),
                   coff.number_of_sections) {}

    const coff_header& coff;
    const pe_optional_header& optional;
    std::span<const pe_section> sections;
};

u8* lay_out(const u8* file) {
    const pe_file_view headers(file);
    u8* image = allocate(headers.optional.size_of_image, memory_type::loader_code).data();
    memcpy(image, file, headers.optional.size_of_headers);
    for (const pe_section& section : headers.sections)
        memcpy(image + section.virtual_address, file + section.pointer_to_raw_data,
               section.size_of_raw_data);
    return image;
}

// Null when the image has no entry for our kind of machine.
const u8* find_compat_entry(const u8* image) {
    for (const pe_section& section : pe_file_view(image).sections) {
        if (std::string_view(section.name, strnlen(section.name, sizeof section.name)) != ".compat")
            continue;
        for (const u8* next = image + section.virtual_address; *next != 0;) {
            const auto& record = *reinterpret_cast<const compat_record*>(next);
            if (record.kind == compat_kind_entry && record.machine == pe_machine::i386)
                return image + record.entry_point;
            next += record.length;
        }
    }
    return nullptr;
}

}  // namespace

word start_image(std::span<const u8> file, std::span<const u8> load_options) {
    const u8* entry = find_compat_entry(lay_out(file.data()));
    require(native_status(entry ? efi_status::success : efi_status::load_error),
            "finding the 32-bit entry");
    set_load_options(own_handle, load_options);
    watch_segments();
    const word status = call(address_of(entry), own_handle, system_table);
    stop_watching_segments();
    return status;
}
