/*
 * Starts the image through a loader of our own, which QEMU takes for the kernel, with a plan in
 * place of the initrd. The image, its command line, its real initrd and further blobs go straight
 * into guest memory through QEMU's loader devices. The plan's addresses and the devices' come from
 * the same protocol_options, which keeps the two in step.
 */
#include "runner/protocol_road.h"

#include "loaders/protocol/plan.h"
#include "runner/image_file.h"
#include "support/hex.h"

namespace {

constexpr u8 unregistered_loader = 0xff;

// Away from everything else that the loader maps.
constexpr memory_region loader_tables{224 * MiB, 16 * page_size};

// As the BIOS leaves it, with the cursor below the BIOS's own messages.
constexpr screen_info text_screen{
    .orig_y = 8, .orig_video_mode = 3, .orig_video_cols = 80, .orig_video_lines = 25};

boot_params make_params(const guest& machine, const setup_header& header) {
    const protocol_options& options = machine.protocol;
    boot_params params{.screen_info = text_screen, .hdr = header};
    params.hdr.type_of_loader = unregistered_loader;
    params.hdr.code32_start = low_half(options.image_address);
    set_cmdline_address(params, options.cmdline_address);
    // Without an initrd, the header's fields stay as the image has them, and protocol_road_options
    // places nothing.
    if (!machine.initrd.empty())
        set_initrd(params, {options.initrd_address, machine.initrd.size()});
    // Runs last, so it can override whatever was set above.
    if (options.adjust)
        options.adjust(params);
    return params;
}

// The image's mapped region reaches from its load address to init_size beyond its output address.
// Were it loaded at 1 MiB with its output at 16 MiB, the region would be 15 MiB plus init_size
// long.
loader_plan make_plan(const guest& machine, const setup_header& header) {
    const protocol_options& options = machine.protocol;
    const u64 image = options.image_address;
    const bool long_mode = machine.entry == road::protocol64;
    return {
        .params = make_params(machine, header),
        .params_address = options.params_address,
        .entry = long_mode ? image + ENTRY64_DISTANCE : image,
        .tables = loader_tables,
        // The loader itself, and then the least that the protocol asks for.
        .mapped = {{0, 1 * MiB},
                   {image, image_file::output_for(image) + header.init_size - image},
                   {options.params_address, sizeof(boot_params)},
                   {options.cmdline_address, cmdline_capacity},
                   options.maps_own_tables ? loader_tables : memory_region{}},
        .mode = !long_mode            ? entry_mode::protected_mode
                : options.five_levels ? entry_mode::five_levels
                                      : entry_mode::four_levels,
    };
}

}  // namespace

command_line protocol_road_options(const guest& machine, const scratch_folder& folder) {
    image_file image(machine.image);
    // The plan is written as the raw bytes of the struct, so the loader must share its exact
    // layout.
    const path plan = write_file(folder / "plan", bytes_of(make_plan(machine, image.header())));
    command_line options{"-kernel", built::protocol_loader, "-initrd", plan};

    // Files are named after their address, so each piece needs an address of its own. With
    // force-raw, QEMU copies the bytes as they are, even those of an executable format.
    const auto place = [&](u64 address, std::span<const u8> bytes) {
        const path file = write_file(folder / hex(address), bytes);
        append(options,
               {"-device", "loader,force-raw=on,addr=" + hex(address) + ",file=" + file.string()});
    };
    place(machine.protocol.image_address, image.protected_part());
    // The closing zero belongs to the contents: "quiet" takes six bytes.
    place(machine.protocol.cmdline_address, bytes_of_text(machine.cmdline + '\0'));
    if (!machine.initrd.empty())
        place(machine.protocol.initrd_address, machine.initrd);
    for (const auto& [address, bytes] : machine.protocol.blobs)
        place(address, bytes);
    return options;
}
