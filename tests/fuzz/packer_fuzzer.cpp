// Any file as a core: the packer refuses it, or makes constants that the image can rely on.

#include "fuzz/fuzzer.h"
#include "packer/compress.h"

int LLVMFuzzerTestOneInput(const u8* data, size_t size) try {
    const unpacked_core core = prepare_core(elf_file({data, data + size}));
    const core_layout& layout = core.layout;
    require(kernel_load_address + layout.needed_size() <= kernel_window_size, "the core fits");
    require(layout.kernel_relocation_span <= layout.unpacked_image_size &&
                layout.kernel_relocation_span <= layout.kernel_runtime_size,
            "relocated fields lie in the core");
    require(layout.kernel_text_size <= layout.kernel_runtime_size &&
                layout.kernel_inittext_offset + layout.kernel_inittext_size <=
                    layout.kernel_runtime_size,
            "code lies in the core");
    pack(core, 1);
    return 0;
} catch (const std::runtime_error&) {
    return 0;
}
