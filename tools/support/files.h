// Whole files and scratch folders. Failures throw.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/integers.h"

using byte_vector = std::vector<u8>;
using std::filesystem::path;

template <typename T>
std::span<const u8> bytes_of(const T& record) {
    return {reinterpret_cast<const u8*>(&record), sizeof record};
}

inline std::span<const u8> bytes_of_text(std::string_view text) {
    return {reinterpret_cast<const u8*>(text.data()), text.size()};
}

inline void append(byte_vector& bytes, std::span<const u8> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// Writes `piece` at `offset`, growing `bytes` with zeros as needed.
void overlay(byte_vector& bytes, size_t offset, std::span<const u8> piece);

byte_vector read_file(const path& file);

// Replaces the file in one step, so that a failure leaves an earlier one as it was. Returns `file`.
path write_file(const path& file, std::span<const u8> bytes);

// A new folder, removed with its contents at the end of the scope.
class scratch_folder {
public:
    scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    ~scratch_folder();

    path operator/(const path& name) const { return folder_ / name; }

private:
    path folder_;
};
