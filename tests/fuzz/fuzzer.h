// What every fuzzer shares.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

// The image and the modules each bring their own names for the integers; this one both share.
using u8 = std::uint8_t;

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size);

// Hands out an input piece by piece, and zeros once it is used up.
class fuzz_input {
public:
    fuzz_input(const u8* data, size_t size) : rest_(data, size) {}

    bool empty() const { return rest_.empty(); }

    std::span<const u8> take_bytes(size_t most = SIZE_MAX) {
        const std::span<const u8> taken = rest_.first(std::min(most, rest_.size()));
        rest_ = rest_.subspan(taken.size());
        return taken;
    }

    std::string_view take_text() {
        const std::span<const u8> bytes = take_bytes();
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }

    template <typename T>
    T take() {
        T value{};
        const std::span<const u8> bytes = take_bytes(sizeof value);
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<u8*>(&value));
        return value;
    }

    bool take_flag() { return take<u8>() % 2 != 0; }

    template <typename T, size_t Count>
    T take_one_of(const T (&choices)[Count]) {
        return choices[take<u8>() % Count];
    }

private:
    std::span<const u8> rest_;
};

// What must hold whatever the input.
inline void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "does not hold: %s\n", property);
        std::abort();
    }
}
