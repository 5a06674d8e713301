#include "firmware_stub/call.h"

#include <algorithm>

bool firmware_is_64bit = true;
const efi_system* stub_systab;

namespace {

// The caller clears up in both conventions, so a function does not mind words beyond its own.
using native_function = u64 (*)(u64, u64, u64, u64, u64, u64, u64, u64) [[gnu::ms_abi]];

}  // namespace

u64 firmware_address_limit() {
    return firmware_is_64bit ? UINT64_MAX : UINT32_MAX;
}

u64 firmware_word(const void* array, size_t index) {
    return with_firmware_word(
        [&]<typename Word>(Word) -> u64 { return static_cast<const Word*>(array)[index]; });
}

void set_firmware_word(void* array, size_t index, u64 value) {
    with_firmware_word([&]<typename Word>(Word) -> u64 {
        return static_cast<Word*>(array)[index] = static_cast<Word>(value);
    });
}

void firmware_arguments::add_word(u64 word) {
    words_[count_++] = word;
}

void firmware_arguments::add(u64 value) {
    add_word(value);
    if (!firmware_is_64bit)
        add_word(high_half(value));
}

// A size too large for the firmware must not shrink to one that it would grant.
void firmware_arguments::add(uintn number) {
    add_word(std::min(number.value, firmware_address_limit()));
}

void firmware_arguments::add(efi_status status) {
    add_word(firmware_is_64bit ? static_cast<u64>(status) : narrow_status(status));
}

u64 firmware_arguments::call_for_word(u64 function) const {
    if (firmware_is_64bit) {
        const auto& [a, b, c, d, e, f, g, h] = words_;
        return reinterpret_cast<native_function>(function)(a, b, c, d, e, f, g, h);
    }
    u32 narrow[most_argument_words];
    std::transform(words_.begin(), words_.end(), narrow, low_half);
    return call_32bit_firmware(low_half(function), narrow);
}

efi_status firmware_arguments::call_for_status(u64 function) const {
    const u64 result = call_for_word(function);
    return firmware_is_64bit ? efi_status{result} : widen_status(low_half(result));
}

const efi_service_table* boot_services() {
    return pointer_to<efi_service_table>(FIRMWARE_FIELD(stub_systab, boot_services));
}

const efi_service_table* runtime_services() {
    return pointer_to<efi_service_table>(FIRMWARE_FIELD(stub_systab, runtime_services));
}
