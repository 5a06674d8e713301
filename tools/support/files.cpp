/*
 * Reads and writes whole files, and makes temporary folders that vanish with their owner.
 * write_file goes through a draft and a rename for ordinary files, but writes directly to devices
 * and pipes. Errors end in `fail`, which throws with the path and the system's error code, except
 * in the folder's destructor, where they are ignored.
 */
#include "support/files.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& action, const path& file, int error = errno) {
    throw std::system_error(error, std::generic_category(), action + " " + file.string());
}

bool write_directly(const path& file, std::span<const u8> bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
    // Closing flushes the buffer, so a full disk may show only here; the state is tested
    // afterwards.
    out.close();
    return out.good();
}

}  // namespace

void overlay(byte_vector& bytes, size_t offset, std::span<const u8> piece) {
    // Never shrinks: with 10 bytes, a piece of 4 at offset 8 gives 12, and at offset 2 leaves 10.
    bytes.resize(std::max(bytes.size(), offset + piece.size()));
    std::ranges::copy(piece, bytes.data() + offset);
}

byte_vector read_file(const path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        fail("cannot read", file, error.value());

    byte_vector bytes(size);
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::ssize(bytes)))
        fail("cannot read", file);
    return bytes;
}

path write_file(const path& file, std::span<const u8> bytes) {
    // A rename would put a plain file in place of a device or a pipe, /dev/null for one.
    if (std::error_code absent; std::filesystem::is_other(file, absent)) {
        if (!write_directly(file, bytes))
            fail("cannot write", file);
        return file;
    }

    // Beside the target, since rename cannot cross file systems; the process number keeps
    // concurrent writers apart.
    const path draft = file.string() + "." + std::to_string(getpid());
    if (!write_directly(draft, bytes) || rename(draft.c_str(), file.c_str()) != 0) {
        // Saved first, because unlink may overwrite errno.
        const int error = errno;
        unlink(draft.c_str());
        fail("cannot write", file, error);
    }
    return file;
}

scratch_folder::scratch_folder() {
    std::string name = std::filesystem::temp_directory_path() / "nevra-XXXXXX";
    // Replaces the six X's inside `name` itself.
    if (!mkdtemp(name.data()))
        fail("cannot create", name);
    folder_ = name;
}

scratch_folder::~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}
