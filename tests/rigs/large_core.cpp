/*
 * Builds large inputs for tests: a core whose ballast is full of relocated fields, and an image
 * around a core. The ballast goes through a generated assembler source and the project's own
 * linking step, so its files must be written before `as` runs.
 */
#include "rigs/large_core.h"

#include <sstream>

#include "base/bits.h"
#include "built_files.h"
#include "core/ballast.h"
#include "core/crc32.h"
#include "support/process.h"

path make_large_core(const scratch_folder& folder, byte_vector ballast, u32 field_count,
                     size_t untouched_tail) {
    // For 10000 bytes with a tail of 1000 and 7 fields, 9000 / 7 = 1285 is rounded down to 1280.
    const size_t distance =
        align_down((ballast.size() - untouched_tail) / field_count, sizeof(u64));
    ballast_header header{.field_count = field_count, .field_distance = static_cast<u32>(distance)};

    std::ostringstream source;
    source << ".section .ballast, \"aw\"\n"
           << ".incbin " << folder / "header"
           << "\nbytes: .incbin " << folder / "ballast" << '\n';
    for (u32 i = 0; i < field_count; ++i) {
        const size_t size = header.field_size(i);
        // Fields are cleared before the checksum is taken, so it covers zeros where relocation
        // later puts addresses.
        std::fill_n(&ballast[i * distance], size, 0);
        source << ".reloc bytes + " << i * distance << ", R_X86_64_"
               << (size == sizeof(u64) ? "64" : "32S") << ", bytes + " << i * distance << '\n';
    }
    header.crc = crc32_of(ballast);

    write_file(folder / "header", bytes_of(header));
    write_file(folder / "ballast", ballast);
    write_file(folder / "ballast.s", bytes_of_text(source.str()));
    run_or_throw({"as", "--noexecstack", "-o", folder / "ballast.o", folder / "ballast.s"});
    run_or_throw({built::link_core, folder / "core.elf", folder / "ballast.o"});
    return folder / "core.elf";
}

path make_image_around(const scratch_folder& folder, const path& core, int zstd_level) {
    // `env` sets the level for this one command and leaves the test's own environment alone.
    run_or_throw({"env", "NEVRA_ZSTD_LEVEL=" + std::to_string(zstd_level), built::make_image, core,
                  folder / "image", folder / "image.elf"});
    return folder / "image";
}
