#include "firmware_stub/files.h"

#include <algorithm>

#include "base/c_library.h"
#include "firmware_stub/load_options.h"
#include "firmware_stub/log.h"
#include "firmware_stub/options.h"

namespace {

constexpr static_method<efi_device_path_from_text, const efi_device_path*(const char16_t* text)>
    convert_text_to_device_path{1};

constexpr method<efi_status(efi_file_system* self, out<efi_file*> root)> open_volume{0};

constexpr method<efi_status(efi_file* self, out<efi_file*> opened, const char16_t* name, u64 mode,
                            u64 attributes)>
    open_file{0};

constexpr method<efi_status(efi_file* self)> close_file{1};

constexpr method<efi_status(efi_file* self, size_t* size, void* buffer)> read_file{3};

constexpr method<efi_status(efi_file* self, const efi_guid* kind, size_t* size, void* buffer)>
    get_file_info{7};

// Some firmware fails on larger requests.
constexpr u64 read_chunk_size = 1 * MiB;

using text_span = std::span<const utf16_unit>;

efi_device_path_from_text* stub_text_to_path;

// Holds the name that is opened, and then what the firmware tells of the file.
struct file_info_buffer {
    static constexpr size_t longest_name = 255;

    efi_file_info info;
    char16_t name[longest_name + 1];

    // Takes as much of the text as fits, and returns how much that is.
    size_t set_name(text_span text) {
        const size_t length = std::min(text.size(), longest_name);
        *std::copy_n(text.begin(), length, name) = 0;
        return length;
    }
};
static_assert(sizeof(file_info_buffer) == 592);

// A file or a volume's root, closed at the end of the scope.
class file_handle {
public:
    file_handle() = default;
    file_handle(const file_handle&) = delete;
    ~file_handle() {
        if (file_)
            close_file(file_);
    }

    efi_status open_root(efi_file_system* volume) {
        return keep_if_opened(open_volume(volume, &file_));
    }

    efi_status open(const file_handle& folder, const char16_t* name) {
        return keep_if_opened(open_file(folder.file_, &file_, name, efi_file::mode_read, 0));
    }

    efi_file* get() const { return file_; }

private:
    efi_status keep_if_opened(efi_status status) {
        if (failed(status))
            file_ = nullptr;
        return status;
    }

    efi_file* file_ = nullptr;
};

efi_status report(efi_status status, const char* message) {
    if (failed(status))
        stub_log(message);
    return status;
}

// Steps `text` past the next `option` that has something after it.
bool skip_to_value(text_span& text, std::u16string_view option) {
    for (; text.size() > option.size(); text = text.subspan(1)) {
        if (std::equal(option.begin(), option.end(), text.begin())) {
            text = text.subspan(option.size());
            return true;
        }
    }
    return false;
}

void take_name(text_span& text, file_info_buffer& buffer) {
    while (!text.empty() && (text[0] == '/' || text[0] == '\\'))
        text = text.subspan(1);
    const auto end = std::find_if(text.begin(), text.end(), [](char16_t unit) {
        return unit == 0 || unit == '\n' || unit == ' ';
    });
    text = text.subspan(buffer.set_name({text.begin(), end}));
}

efi_status take_name_from_node(const efi_device_path& node, file_info_buffer& buffer) {
    if (node.type != efi_device_path::type_media ||
        node.sub_type != efi_device_path::media_file_path) {
        stub_log(STUB_WARNING "Unexpected device path node type: (%x, %x)\n", node.type,
                 node.sub_type);
        return efi_status::load_error;
    }
    if (node.length < sizeof node)
        return efi_status::load_error;
    buffer.set_name({reinterpret_cast<const utf16_unit*>(&node + 1),
                     (node.length - sizeof node) / sizeof(utf16_unit)});
    return efi_status::success;
}

efi_status open_root_of(efi_file_system* volume, file_handle& root) {
    return report(root.open_root(volume), STUB_ERROR "Failed to open volume\n");
}

// For a name that is a whole device path; the file's share of it becomes the name.
efi_status open_named_volume(file_info_buffer& buffer, file_handle& root) {
    if (!stub_text_to_path && failed(locate_protocol(stub_text_to_path)))
        return efi_status::unsupported;

    const efi_device_path* path = convert_text_to_device_path(stub_text_to_path, buffer.name);
    efi_file_system* volume;
    if (!path || failed(open_protocol_on_path(path, volume)))
        return efi_status::not_found;

    const efi_status status = take_name_from_node(*path, buffer);
    return failed(status) ? status : open_root_of(volume, root);
}

efi_status open_own_volume(const efi_loaded_image* image, file_handle& root) {
    const auto device = pointer_to<efi_handle_object>(FIRMWARE_FIELD(image, device_handle));
    efi_file_system* volume;
    const efi_status status =
        report(open_protocol(device, volume), STUB_ERROR "Failed to handle fs_proto\n");
    return failed(status) ? status : open_root_of(volume, root);
}

efi_status open_volume_for(const efi_loaded_image* image, file_info_buffer& buffer,
                           file_handle& root) {
    const efi_status status = open_named_volume(buffer, root);
    if (status == efi_status::unsupported || status == efi_status::not_found)
        return open_own_volume(image, root);
    return status;
}

efi_status open_and_examine(const file_handle& root, file_info_buffer& buffer, file_handle& file) {
    for (char16_t* unit = buffer.name; *unit != 0; ++unit)
        if (*unit == '/')
            *unit = '\\';
    if (const efi_status status = file.open(root, buffer.name); failed(status)) {
        stub_log(STUB_ERROR "Failed to open file: %ls\n", buffer.name);
        return status;
    }
    size_t size = sizeof buffer;
    return report(get_file_info(file.get(), &efi_file_info::guid, &size, &buffer),
                  STUB_ERROR "Failed to get file info\n");
}

efi_status allocate_within(page_block& pages, u64 size, address_limits limits) {
    if (limits.soft < limits.hard) {
        const efi_status status = pages.allocate(size, limits.soft);
        if (status != efi_status::out_of_resources)
            return status;
    }
    return pages.allocate(size, limits.hard);
}

efi_status make_room(loaded_data& files, u64 more, address_limits limits) {
    const u64 total = files.size + more;
    if (total < more)
        return efi_status::out_of_resources;
    if (pages_for(total) == pages_for(files.size))
        return efi_status::success;

    page_block larger;
    if (const efi_status status = allocate_within(larger, total, limits); failed(status))
        return status;
    if (files.size != 0)
        memcpy(pointer_to(larger.address()), pointer_to(files.pages.address()), files.size);
    files.pages.swap(larger);
    return efi_status::success;
}

efi_status read_whole(const file_handle& file, memory_region destination) {
    const u64 chunk = stub_opt_nochunk ? all_ones : read_chunk_size;
    for (u64 next = destination.start; next < destination.end();) {
        size_t count = std::min(chunk, destination.end() - next);
        if (const efi_status status = read_file(file.get(), &count, pointer_to(next));
            failed(status))
            return status;
        // The file is shorter than it was said to be.
        if (count == 0)
            return efi_status::load_error;
        next += count;
    }
    return efi_status::success;
}

efi_status append_file(const efi_loaded_image* image, file_info_buffer& buffer,
                       address_limits limits, loaded_data& files) {
    file_handle root;
    if (const efi_status status = open_volume_for(image, buffer, root); failed(status))
        return status;
    file_handle file;
    if (const efi_status status = open_and_examine(root, buffer, file); failed(status))
        return status;

    const u64 size = buffer.info.file_size;
    if (const efi_status status = make_room(files, size, limits); failed(status))
        return report(status, STUB_ERROR "Failed to allocate memory for files\n");
    const memory_region destination{files.pages.address() + files.size, size};
    files.size += size;
    return report(read_whole(file, destination), STUB_ERROR "Failed to read file\n");
}

}  // namespace

efi_status load_files_from_option(const efi_loaded_image* image, std::u16string_view option,
                                  address_limits limits, loaded_data& files) {
    loaded_data so_far;
    for (text_span text = load_option_text(image); skip_to_value(text, option);) {
        file_info_buffer buffer;
        take_name(text, buffer);
        if (const efi_status status = append_file(image, buffer, limits, so_far); failed(status))
            return status;
    }
    files.pages.swap(so_far.pages);
    files.size = so_far.size;
    return files.size == 0 ? efi_status::not_ready : efi_status::success;
}
