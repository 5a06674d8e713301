// Where the simulated firmware's initrds come from. Each part installs itself, and must outlive its
// use.
#pragma once

#include "rigs/firmware/firmware.h"

namespace sim {

bytes device_node(u8 type, u8 sub_type, const bytes& data = {});

// A file system on the device `handle`.
class volume {
public:
    struct file {
        bytes contents;
        std::optional<u64> claimed_size;
    };

    volume(firmware& owner, u64 handle);
    volume(const volume&) = delete;

    std::map<std::u16string, file> files;
    u64 longest_read = all_ones;  // A longer request gets only this much.

    std::vector<std::u16string> names_opened;
    std::vector<u64> read_requests;
    // The files and roots that are open now.
    size_t open_count() const { return open_.size(); }

private:
    struct cursor {
        const file* opened;  // Null for a root.
        u64 position;
    };

    u64 open(const file* opened);
    efi_status open_by_name(arguments& in);
    efi_status read(arguments& in);
    efi_status get_info(arguments& in);

    firmware& owner_;
    u64 file_functions_;
    std::map<u64, cursor> open_;
};

// Turns the texts of `paths` into those nodes, and any other into a file's path.
struct path_parser {
    explicit path_parser(firmware& owner);
    path_parser(const path_parser&) = delete;

    std::map<std::u16string, bytes> paths;
};

// A loader that offers an initrd through LoadFile2.
void offer_initrd(firmware& owner, const bytes& contents);

}  // namespace sim
