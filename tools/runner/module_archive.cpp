/*
 * Packs modules and a script into an initrd, and describes the network cards that the script
 * drives. add_whole_system joins the two: it replaces the guest's initrd and adds the card options
 * to those already there. The module files are read from the build folder, so they must have been
 * built before.
 */
#include "runner/module_archive.h"

#include "board/slots.h"
#include "core/modules/archive.h"
#include "support/hex.h"

namespace {

// Unloading runs in exactly the reverse order of loading, so 8390 outlasts ne2000, and pelkin
// outlasts pelkin_8255.
constexpr char whole_system[] = R"(
# Two cards on a hub
load 8390
load ne2000
up eth0
up eth1
exchange eth0 eth1 1000
exchange eth1 eth0 1000
show eth0
show eth1

# Devices that discard what they are sent
load dummy numdummies=2
up dummy1
send dummy1 ff:ff:ff:ff:ff:ff 100
show dummy1

# Two digital-I/O chips
load pelkin
load pelkin_8255
load 8255
attach 8255 0x340 0x344
ports
detach

# Unloading
unload 8255
unload pelkin_8255
unload pelkin
unload dummy
unload ne2000
unload 8390
)";

}  // namespace

archive_files built_modules() {
    archive_files files;
    for (const char* name : {"8390", "dummy", "8255"})
        files[name] = read_file(built::folder / "out" / name);
    for (const char* name : {"ne2000", "pelkin", "pelkin_8255"})
        files[name] = read_file(built::folder / "stand-ins" / name);
    return files;
}

byte_vector module_archive(const std::string& script, archive_files files) {
    // Replaces an entry already under this name, in our own copy of the map.
    files[script_name] = {script.begin(), script.end()};

    byte_vector archive;
    overlay(archive, 0, bytes_of(archive_signature));
    for (const auto& [name, bytes] : files) {
        archive_member member{.size = static_cast<u32>(bytes.size())};
        // Copies at most the size of the field and adds no terminator, so a name that fills it has
        // no zero after it.
        name.copy(member.name, sizeof member.name);
        append(archive, bytes_of(member));
        append(archive, bytes);
        // Zeros bring the next member to an aligned offset; member.size does not count them.
        archive.resize(align_up(archive.size(), archive_alignment));
    }
    return archive;
}

command_line joined_cards() {
    command_line options;
    for (const auto [io_base, irq] : card_slots) {
        // Ties each card to its hub port, so the slots need distinct interrupt numbers.
        const std::string id = "port" + std::to_string(irq);
        append(options, {"-netdev", "hubport,hubid=0,id=" + id});
        append(options, {"-device", "ne2k_isa,netdev=" + id + ",iobase=" + hex(io_base) +
                                        ",irq=" + std::to_string(irq)});
    }
    return options;
}

void add_whole_system(guest& machine) {
    machine.initrd = module_archive(whole_system);
    append(machine.qemu_options, joined_cards());
}
