#include "decompressor/unpack.h"

#include <span>

#include "base/address.h"
#include "base/c_library.h"
#include "base/memory.h"
#include "formats/elf.h"
#include "runtime/errors.h"
#include "runtime/image_layout.h"
#include "runtime/scratch_heap.h"

namespace {

void load_segment(const elf64_program_header& segment, u64 output) {
    if (!is_aligned(segment.p_align, kernel_alignment))
        halt_with_error("Alignment of LOAD segment isn't multiple of 2MB");
    memmove(pointer_to(output + segment.p_paddr - kernel_load_address),
            pointer_to(output + segment.p_offset), segment.p_filesz);
}

// Returns the entry's offset. The headers are copied first, because the segments land on them.
u64 load_segments(u64 output) {
    const auto header = load<elf64_header>(pointer_to(output));
    if (header.e_magic != elf_magic)
        halt_with_error("Kernel is not a valid ELF file");

    const size_t table_size = header.e_phnum * sizeof(elf64_program_header);
    auto* table = static_cast<elf64_program_header*>(scratch_alloc(static_cast<int>(table_size)));
    if (!table)
        halt_with_error("Failed to allocate space for phdrs");
    memcpy(table, pointer_to(output + header.e_phoff), table_size);

    for (const elf64_program_header& segment : std::span(table, header.e_phnum))
        if (segment.p_type == elf_segment_type::load)
            load_segment(segment, output);

    scratch_release(table);
    return header.e_entry - kernel_load_address;
}

// Applies the run of entries that ends at `run_end`, from the last one down to the 0 before the
// first. Returns the address of that 0.
template <typename Field>
u64 relocate_run(u64 run_end, u64 output, u64 delta, const char* outside_message) {
    const u64 span = build_constants.kernel_relocation_span;
    for (u64 position = run_end;;) {
        position -= sizeof(relocation_entry);
        const s64 entry = load<relocation_entry>(pointer_to(position));
        if (entry == 0)
            return position;

        // A field below the core wraps round to a huge offset.
        const u64 offset = entry - kernel_link_address;
        if (offset > span)
            halt_with_error(outside_message);
        void* field = pointer_to(output + offset);
        store<Field>(field, load<Field>(field) + static_cast<Field>(delta));
    }
}

void relocate(u64 output, u64 delta) {
    const u64 list_end = output + build_constants.unpacked_image_size;
    const u64 separator =
        relocate_run<u32>(list_end, output, delta, "32-bit relocation outside of kernel!\n");
    relocate_run<u64>(separator, output, delta, "64-bit relocation outside of kernel!\n");
}

}  // namespace

u64 unpack_kernel_image(u64 output, u64 virt_addr, error_callback error) {
    // On the firmware road nobody has done this yet.
    if (scratch_heap_start() == 0)
        scratch_heap_setup();

    if (!decompress_payload(output, error))
        return all_ones;
    const u64 entry_offset = load_segments(output);
    if (virt_addr != kernel_load_address)
        relocate(output, virt_addr - kernel_load_address);
    return entry_offset;
}
