// Any bytes as an instruction, in both modes.

#include <vector>

#include "cc_guest/decoder/insn.h"
#include "fuzz/fuzzer.h"

namespace {

// -1 when refused. The bytes get a block of their own, so that reading past them shows.
int length_of(std::span<const u8> bytes, insn_mode mode) {
    const std::vector<u8> copy(bytes.begin(), bytes.end());
    insn in;
    if (insn_decode(in, copy.data(), static_cast<int>(copy.size()), mode) != 0)
        return -1;
    insn_rip_relative(in);
    insn_has_rep_prefix(in);
    return in.length;
}

}  // namespace

int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    [[maybe_unused]] static const bool tables_ready = (insn_tables_init(), true);

    const std::span<const u8> bytes = fuzz_input(data, size).take_bytes(2 * max_insn_length);
    for (const insn_mode mode : {INSN_MODE_32, INSN_MODE_64}) {
        const int length = length_of(bytes, mode);
        if (length < 0)
            continue;
        require(length > 0 && length <= max_insn_length && length <= std::ssize(bytes),
                "the length is one that the bytes allow");
        require(length_of(bytes.first(length), mode) == length, "what follows does not matter");
    }
    return 0;
}
