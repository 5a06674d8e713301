#include "loaders/uefi/firmware.h"

#include "base/c_library.h"

const native_system_table* system_table;
efi_handle own_handle;

namespace {

struct text_output {
    word reset;
    word output_string;
};

struct file_system {
    u64 revision;
    word open_volume;
};

struct file {
    u64 revision;
    word open, close, remove, read, write, get_position, set_position, get_info;
};

void put(char c) {
    auto* console = pointer_to<text_output>(system_table->con_out);
    const char16_t text[] = {static_cast<char16_t>(c), 0};
    call(console->output_string, console, text);
}

file* open_own_volume() {
    file_system* volume;
    require(call(boot_slot::handle_protocol, loaded_image_of(own_handle).device_handle,
                 &efi_file_system::guid, &volume),
            "finding the volume");
    file* root;
    require(call(volume->open_volume, volume, &root), "opening the volume");
    return root;
}

size_t size_of(file* opened) {
    struct : efi_file_info {
        char16_t name[32];
    } info;
    word size = sizeof info;
    require(call(opened->get_info, opened, &efi_file_info::guid, &size, &info), "examining a file");
    return static_cast<size_t>(info.file_size);
}

}  // namespace

void print(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '\n')
            put('\r');
        put(*text);
    }
}

void print_status(word status) {
    print(" 0x");
    for (int shift = 8 * sizeof status - 4; shift >= 0; shift -= 4)
        put("0123456789abcdef"[status >> shift & 0xf]);
    print("\n");
}

void require(word status, const char* step) {
    if (status == 0)
        return;
    print("loader: ");
    print(step);
    print(" failed with");
    print_status(status);
    call(boot_slot::exit, own_handle, status, word{0}, nullptr);
}

native_loaded_image& loaded_image_of(efi_handle image) {
    native_loaded_image* loaded;
    require(call(boot_slot::handle_protocol, image, &efi_loaded_image::guid, &loaded),
            "finding a loaded image");
    return *loaded;
}

std::span<u8> allocate(size_t size, memory_type type) {
    const auto pages = static_cast<word>(size / page_size + 1);
    u64 address = UINT32_MAX;
    require(call(boot_slot::allocate_pages, allocate_type::max_address, type, pages, &address),
            "allocating");
    return {static_cast<u8*>(memset(pointer_to(address), 0, size)), size};
}

std::span<u8> read_whole_file(const char16_t* name) {
    file* root = open_own_volume();
    std::span<u8> bytes;
    if (file * opened; call(root->open, root, &opened, name, efi_file::mode_read, u64{0}) == 0) {
        bytes = allocate(size_of(opened));
        word size = bytes.size();
        require(call(opened->read, opened, &size, bytes.data()), "reading a file");
        call(opened->close, opened);
    }
    call(root->close, root);
    return bytes;
}
