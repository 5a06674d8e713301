// 64-bit firmware loads and starts the image itself.

#include "formats/descriptors.h"
#include "loaders/uefi/start.h"
#include "loaders/uefi/volume.h"
#include "paging/trampoline.h"

// Calls the trampoline under `gdt`, and then goes back to the firmware's own table.
extern "C" void call_trampoline(const page_table& top, u64 trampoline, const desc_ptr& gdt);

namespace {

void enter_five_levels() {
    static constexpr u64 gdt[] = {0, code32_descriptor, code64_descriptor};
    const u64 trampoline = address_of(allocate(page_size, memory_type::loader_code).data());
    auto& top = *reinterpret_cast<page_table*>(allocate(sizeof(page_table)).data());

    install_trampoline(trampoline);
    build_five_level_top(top);
    call_trampoline(top, trampoline, {sizeof gdt - 1, address_of(gdt)});
    if (five_levels_active())
        print("loader: 5-level paging is on\n");
}

}  // namespace

word start_image(std::span<const u8> file, std::span<const u8> load_options) {
    efi_handle image;
    require(
        call(boot_slot::load_image, false, own_handle, nullptr, file.data(), file.size(), &image),
        "loading the image");
    set_load_options(image, load_options);
    // An image loaded from memory has no volume of its own.
    loaded_image_of(image).device_handle = loaded_image_of(own_handle).device_handle;

    if (!read_whole_file(loader_file::five_levels).empty())
        enter_five_levels();
    return call(boot_slot::start_image, image, nullptr, nullptr);
}
