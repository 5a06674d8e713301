/*
 * Offers files to a boot loader in three ways: a volume with open, read and close, a parser that
 * turns text into device paths, and a loader that hands over an initrd. In a volume, each opened
 * file or root gets a record of its own in simulated memory, and the record's address is the key
 * to its cursor in `open_`. Tests fill `files` or `paths` and then look at the noted names and
 * read sizes.
 */
#include "rigs/firmware/storage.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace sim {

namespace {

constexpr size_t file_record_size = 0x58;

// The revision ahead of the pointers has 64 bits even where pointers have 32, so the offsets there
// are not simply half.
constexpr offsets after_revision(size_t native) {
    return member_at(native, sizeof(u64));
}

}  // namespace

// The length counts the four bytes of the head: 5 bytes of data give 9.
bytes device_node(u8 type, u8 sub_type, const bytes& data) {
    bytes node{type, sub_type};
    append_bytes(node, static_cast<u16>(4 + data.size()));
    node.insert(node.end(), data.begin(), data.end());
    return node;
}

volume::volume(firmware& owner, u64 handle)
    : owner_(owner), file_functions_(owner.memory.reserve(file_record_size)) {
    const u64 self = owner.add_protocol(handle, make_guid("964e5b22-6459-11d2-8e39-00a0c969723b"));
    owner.bind(self, after_revision(0x08), "OpenVolume", [this, self](arguments& in) {
        EXPECT_EQ(in.word(), self);
        in.place().set(open(nullptr));
        return efi_status::success;
    });
    owner.bind(file_functions_, after_revision(0x08), "Open",
               [this](arguments& in) { return open_by_name(in); });
    owner.bind(file_functions_, after_revision(0x10), "Close", [this](arguments& in) {
        EXPECT_EQ(open_.erase(in.word()), 1U) << "Close of what is not open";
        return efi_status::success;
    });
    owner.bind(file_functions_, after_revision(0x20), "Read",
               [this](arguments& in) { return read(in); });
    owner.bind(file_functions_, after_revision(0x40), "GetInfo",
               [this](arguments& in) { return get_info(in); });
}

// Copies the function table that the constructor filled, so the handlers can tell the open files
// apart by `this`. The cursor points into `files`, so an entry must stay there while it is open.
u64 volume::open(const file* opened) {
    const u64 record = owner_.memory.reserve_copy(pointer_to(file_functions_), file_record_size);
    open_[record] = {opened, 0};
    return record;
}

efi_status volume::open_by_name(arguments& in) {
    EXPECT_EQ(open_.at(in.word()).opened, nullptr);
    const word_place result = in.place();
    // The name is noted before the lookup, so `names_opened` also has those that were not found.
    const auto found = files.find(names_opened.emplace_back(in.pointer<char16_t>()));
    EXPECT_EQ(in.wide(), 1U) << "the mode";
    EXPECT_EQ(in.wide(), 0U) << "the attributes";
    if (found == files.end())
        return efi_status::not_found;
    result.set(open(&found->second));
    return efi_status::success;
}

efi_status volume::read(arguments& in) {
    auto& [opened, position] = open_.at(in.word());
    const word_place size = in.place();
    read_requests.push_back(size.get());
    // A file of 100 bytes with a `longest_read` of 64 answers requests for 80 with 64, then 36,
    // then 0, which marks the end.
    const u64 count = std::min({size.get(), longest_read, opened->contents.size() - position});
    std::copy_n(opened->contents.begin() + position, count, in.pointer<u8>());
    position += count;
    size.set(count);
    return efi_status::success;
}

efi_status volume::get_info(arguments& in) {
    const file& opened = *open_.at(in.word()).opened;
    EXPECT_EQ(*in.pointer<efi_guid>(), make_guid("09576e92-6d3f-11d2-8e39-00a0c969723b"));
    const u64 room = in.place().get();
    auto* info = in.pointer<u64>();
    // Fields other than the file size get conspicuous values, so a caller that relies on them is
    // noticed.
    std::memset(info, 0xff, room);
    info[1] = opened.claimed_size.value_or(opened.contents.size());
    return efi_status::success;
}

path_parser::path_parser(firmware& owner) {
    const u64 self =
        owner.add_protocol(owner.new_handle(), make_guid("05c99a21-c70f-4ad2-8a5f-35df3343f51e"));
    owner.bind(self, member_at(0x08), "ConvertTextToDevicePath", [this, &owner](arguments& in) {
        const std::u16string text = in.pointer<char16_t>();
        bytes path =
            paths.contains(text) ? paths[text] : device_node(4, 4, bytes_of_units(text + u'\0'));
        // The end node is added to both kinds of path, so the entries of `paths` go without one.
        // The text "ab" becomes a node of 4 + 6 bytes and the end node's 4.
        std::ranges::copy(device_node(0x7f, 0xff), std::back_inserter(path));
        return as_result(owner.memory.reserve_copy(path.data(), path.size()));
    });
}

void offer_initrd(firmware& owner, const bytes& contents) {
    const u64 handle = owner.new_handle();
    bytes name;
    append_bytes(name, make_guid("5568e427-68fc-4f3d-ac74-ca555231cc68"));
    owner.device_paths[handle] = device_node(4, 3, name);

    const u64 self = owner.add_protocol(handle, make_guid("4006c0c1-fcb3-403e-996d-4a6c8724e06d"));
    owner.bind(self, member_at(0), "LoadFile", [self, contents](arguments& in) {
        EXPECT_EQ(in.word(), self);
        EXPECT_EQ(bytes_at(in.word(), 4), device_node(0x7f, 0xff));
        EXPECT_EQ(in.word(), 0U) << "the boot policy";
        const word_place size = in.place();
        const u64 room = size.get();
        // Set before the check, so a caller with too small a buffer learns the size it needs. The
        // buffer's address is not even read in that case.
        size.set(contents.size());
        if (room < contents.size())
            return efi_status::buffer_too_small;
        std::ranges::copy(contents, in.pointer<u8>());
        return efi_status::success;
    });
}

}  // namespace sim
