#include "firmware_stub/call.h"

#include <algorithm>

bool firmware_is_64bit = true;
const efi_system* stub_systab;

namespace {

// The caller clears up in both conventions, so a function does not mind words beyond its own.
using native_function = u64 (*)(u64, u64, u64, u64, u64, u64, u64, u64) [[gnu::ms_abi]];

u64 call_native(u64 function, firmware_arguments arguments) {
    u64 words[most_argument_words]{};
    u64* next = words;
    for (const firmware_argument& argument : arguments)
        *next++ = argument.value;
    const auto& [a, b, c, d, e, f, g, h] = words;
    return reinterpret_cast<native_function>(function)(a, b, c, d, e, f, g, h);
}

u32 call_narrow(u64 function, firmware_arguments arguments) {
    using narrowing = firmware_argument::narrowing;
    u32 words[most_argument_words]{};
    u32* next = words;
    for (const auto& [value, form] : arguments) {
        switch (form) {
        case narrowing::low_half:
            *next++ = low_half(value);
            break;
        case narrowing::both_halves:
            *next++ = low_half(value);
            *next++ = high_half(value);
            break;
        case narrowing::size:
            // One that is too large must not shrink to one that the firmware would grant.
            *next++ = low_half(std::min<u64>(value, UINT32_MAX));
            break;
        case narrowing::status:
            *next++ = narrow_status(efi_status{value});
            break;
        }
    }
    return call_32bit_firmware(low_half(function), words);
}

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

u64 call_for_word(const void* functions, size_t slot, firmware_arguments arguments) {
    const u64 function = firmware_word(functions, slot);
    return firmware_is_64bit ? call_native(function, arguments) : call_narrow(function, arguments);
}

efi_status call_for_status(const void* functions, size_t slot, firmware_arguments arguments) {
    const u64 result = call_for_word(functions, slot, arguments);
    return firmware_is_64bit ? efi_status{result} : widen_status(low_half(result));
}

const efi_service_table* boot_services() {
    return pointer_to<efi_service_table>(FIRMWARE_FIELD(stub_systab, boot_services));
}

const efi_service_table* runtime_services() {
    return pointer_to<efi_service_table>(FIRMWARE_FIELD(stub_systab, runtime_services));
}
