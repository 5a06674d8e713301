#include "bench/machine_code.h"

#include <set>
#include <stdexcept>

#include "support/elf_file.h"

namespace {

// So that the mix is not one program's alone.
constexpr size_t most_from_one_file = 8 * MiB;

std::set<std::pair<u64, path>, std::greater<>> files_by_size() {
    std::set<std::pair<u64, path>, std::greater<>> files;
    for (const path folder : {"/usr/bin", LIBRARY_FOLDER})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (!entry.is_symlink() && entry.is_regular_file())
                files.emplace(entry.file_size(), entry.path());
    return files;
}

// Empty for a file that is no x86-64 program.
byte_vector text_of(const path& file) try {
    const elf_file program(read_file(file));
    if (program.header().e_machine != EM_X86_64)
        return {};
    const elf_file::section& text = program.section_named(".text");
    const std::span bytes =
        program.bytes_at(text.sh_offset, std::min(text.sh_size, most_from_one_file));
    return {bytes.begin(), bytes.end()};
} catch (const std::runtime_error&) {
    return {};
}

}  // namespace

byte_vector gather_machine_code(size_t size) {
    byte_vector code;
    for (const auto& [_, file] : files_by_size()) {
        append(code, text_of(file));
        if (code.size() >= size) {
            code.resize(size);
            return code;
        }
    }
    throw std::runtime_error("this machine holds too little machine code");
}
