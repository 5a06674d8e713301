#include "runner/firmware_road.h"

#include "loaders/uefi/volume.h"

namespace {

const path firmware_folder = "/usr/share/OVMF";

struct firmware_build {
    const char* code;
    const char* variables;
    bool needs_smm;
};

bool is_32bit(road entry) {
    return entry == road::uefi32 || entry == road::handover32;
}

firmware_build build_for(const guest& machine) {
    if (is_32bit(machine.entry))
        return {"OVMF32_CODE_4M.secboot.fd", "OVMF32_VARS_4M.fd", true};
    // The firmware falls back on the handover entry only for an image that it may not load.
    if (machine.firmware.secure_boot || machine.entry == road::handover64)
        return {"OVMF_CODE_4M.snakeoil.fd", "OVMF_VARS_4M.snakeoil.fd", true};
    return {"OVMF_CODE_4M.fd", "OVMF_VARS_4M.fd", false};
}

command_line flash_options(const firmware_build& build, const scratch_folder& folder) {
    const path code = firmware_folder / build.code;
    const path variables =
        write_file(folder / "variables", read_file(firmware_folder / build.variables));
    command_line options{"-machine", build.needs_smm ? "q35,smm=on" : "q35,smm=off",
                         "-global",  "ICH9-LPC.disable_s3=1",
                         "-drive",   "if=pflash,format=raw,readonly=on,file=" + code.string(),
                         "-drive",   "if=pflash,format=raw,file=" + variables.string()};
    if (build.needs_smm)
        append(options, {"-global", "driver=cfi.pflash01,property=secure,value=on"});
    return options;
}

command_line disk_options(const disk_files& files, const scratch_folder& folder) {
    const path disk = write_file(folder / "disk", {});
    command_line copy{"mcopy", "-s", "-i", disk};
    u64 size = 4 * MiB;
    for (const auto& [name, bytes] : files) {
        const path file = folder / "volume" / name;
        std::filesystem::create_directories(file.parent_path());
        size += file_size(write_file(file, bytes)) * 9 / 8;
    }
    for (const path& item : std::filesystem::directory_iterator(folder / "volume"))
        copy.push_back(item);
    copy.push_back("::");

    resize_file(disk, align_up(size, MiB));
    run_or_throw({"mformat", "-i", disk, "-T", std::to_string(size / sector_size), "::"});
    run_or_throw(copy);
    return {"-drive", "if=none,id=disk,format=raw,file=" + disk.string(), "-device",
            "virtio-blk-pci,drive=disk,addr=5"};
}

byte_vector load_options_for(const std::string& cmdline) {
    const std::u16string units = path(std::u8string(cmdline.begin(), cmdline.end())).u16string();
    const auto* bytes = reinterpret_cast<const u8*>(units.c_str());
    return {bytes, bytes + (units.size() + 1) * sizeof(char16_t)};
}

void add_loader_files(const guest& machine, disk_files& files) {
    files[loader_file::image] = read_file(machine.image);
    files[loader_file::load_options] = load_options_for(machine.cmdline);
    if (!machine.initrd.empty())
        files[loader_file::initrd] = machine.initrd;
    if (machine.firmware.five_levels)
        files[loader_file::five_levels] = {1};
}

disk_files files_for(const guest& machine, uefi_start start) {
    disk_files files = machine.firmware.files;
    if (start == uefi_start::from_disk) {
        files["EFI/BOOT/BOOTX64.EFI"] = read_file(machine.image);
    } else if (start == uefi_start::by_loader) {
        add_loader_files(machine, files);
        if (is_32bit(machine.entry))
            files["EFI/BOOT/BOOTIA32.EFI"] = read_file(built::uefi_loader32);
        else
            files["EFI/BOOT/BOOTX64.EFI"] = read_file(built::uefi_loader64);
    }
    return files;
}

}  // namespace

command_line firmware_road_options(const guest& machine, const scratch_folder& folder) {
    const bool handover = machine.entry == road::handover64 || machine.entry == road::handover32;
    const uefi_start start = handover ? uefi_start::from_emulator : machine.firmware.start;

    command_line options = flash_options(build_for(machine), folder);
    if (const disk_files files = files_for(machine, start); !files.empty())
        append(options, disk_options(files, folder));
    if (start == uefi_start::from_emulator) {
        append(options, {"-kernel", machine.image, "-append", machine.cmdline});
        if (!machine.initrd.empty())
            append(options, {"-initrd", write_file(folder / "initrd", machine.initrd)});
    }
    return options;
}
