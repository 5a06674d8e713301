#include "nevra/library.h"

#include <utility>

#include "base/numbers.h"
#include "core/crc32.h"
#include "nevra/module.h"

namespace {

int set_int(const char* text, void* variable) {
    const char* end = nullptr;
    const s64 value = simple_strtoll(text, &end, 0);
    if (end == text || *end != '\0' || !std::in_range<int>(value))
        return errors::invalid;
    *static_cast<int*>(variable) = static_cast<int>(value);
    return 0;
}

}  // namespace

constexpr kernel_param_ops param_ops_int{set_int};

constexpr std::array<u8, 256> byte_rev_table = [] {
    std::array<u8, 256> table{};
    for (unsigned byte = 0; byte < table.size(); ++byte)
        for (unsigned position = 0; position < 8; ++position)
            table[byte] |= (byte >> position & 1) << (7 - position);
    return table;
}();

u32 crc32_le(u32 seed, const u8* bytes, size_t size) {
    return crc32_update(seed, {bytes, size});
}
