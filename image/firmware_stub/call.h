// The two forms of a firmware call, 64-bit and 32-bit. Nothing outside this file and call.cpp is
// written twice.
//
// A function is declared once, by its signature and its slot (see formats/uefi_protocols.h). The
// types decide the 32-bit form: a u64 travels as two words; a uintn, a pointer and anything smaller
// as one.
#pragma once

#include <initializer_list>
#include <type_traits>

#include "formats/uefi_protocols.h"
#include "formats/uefi_status.h"

// Cleared by the 32-bit entries.
extern "C" bool firmware_is_64bit;

struct efi_system {
    template <typename Word>
    using layout = efi_system_table<Word>;

    efi_table_header hdr;
};

extern const efi_system* stub_systab;

// The highest address that the firmware can reach.
u64 firmware_address_limit();

// An element of an array of pointers or handles, as the firmware lays one out.
u64 firmware_word(const void* array, size_t index);
void set_firmware_word(void* array, size_t index, u64 value);

// Calls visit(Word{}) with the firmware's type of word.
template <typename Visit>
u64 with_firmware_word(Visit visit) {
    return firmware_is_64bit ? visit(u64{}) : visit(u32{});
}

template <typename Record, typename Read>
u64 read_firmware_field(const Record* record, Read read) {
    return with_firmware_word([&]<typename Word>(Word) -> u64 {
        return read(*reinterpret_cast<const typename Record::template layout<Word>*>(record));
    });
}

// A field of the record's `layout`, as a u64.
#define FIRMWARE_FIELD(record, name)                                                               \
    read_firmware_field(record, [](const auto& fields) { return fields.name; })

// A parameter that is a number as wide as the firmware's pointers.
struct uintn {
    constexpr uintn(u64 number) : value(number) {}

    u64 value;
};

// A parameter through which the firmware returns a pointer, a handle or a uintn. It is cleared
// before the call, because 32-bit firmware writes only its low half.
template <typename T>
struct out {
    out(T* variable) : place(variable) {}

    T* place;
};

inline constexpr size_t most_argument_words = 8;

// The thunk of mixed_mode.S.
extern "C" u32 call_32bit_firmware(u32 function, const u32 (&words)[most_argument_words]);

// An argument, and what its type means for 32-bit firmware.
struct firmware_argument {
    enum class narrowing : u8 { low_half, both_halves, size, status };

    firmware_argument(u64 number) : value(number), form(narrowing::both_halves) {}
    firmware_argument(uintn number) : value(number.value), form(narrowing::size) {}
    firmware_argument(efi_status status)
        : value(static_cast<u64>(status)), form(narrowing::status) {}

    template <typename T>
    firmware_argument(T* pointer) : value(address_of(pointer)) {}

    template <typename T>
    firmware_argument(out<T> result) : value(address_of(result.place)) {
        if (result.place)
            *result.place = {};
    }

    template <typename Small>
    firmware_argument(Small number) : value(static_cast<u32>(number)) {
        static_assert(sizeof number <= sizeof(u32));
    }

    u64 value;
    narrowing form = narrowing::low_half;
};

using firmware_arguments = std::initializer_list<firmware_argument>;

// Both call an element of an array of functions.
u64 call_for_word(const void* functions, size_t slot, firmware_arguments arguments);
efi_status call_for_status(const void* functions, size_t slot, firmware_arguments arguments);

// Calls `functions[slot]` of the table's `layout`.
template <typename Result, typename Table, typename... Parameters>
Result call_firmware(const Table* table, size_t slot, Parameters... parameters) {
    static_assert(((1 + std::is_same_v<Parameters, u64>)+...) <= most_argument_words);
    constexpr size_t native = offsetof(typename Table::template layout<u64>, functions);
    constexpr size_t narrow = offsetof(typename Table::template layout<u32>, functions);
    const void* functions = pointer_to(address_of(table) + (firmware_is_64bit ? native : narrow));
    if constexpr (std::is_pointer_v<Result>)
        return static_cast<Result>(pointer_to(call_for_word(functions, slot, {parameters...})));
    else
        return call_for_status(functions, slot, {parameters...});
}

const efi_service_table* boot_services();
const efi_service_table* runtime_services();

// A function of the service table that find_table() returns.
template <auto find_table, typename Signature>
struct service;

template <auto find_table, typename... Parameters>
struct service<find_table, efi_status(Parameters...)> {
    size_t slot;

    efi_status operator()(Parameters... parameters) const {
        return call_firmware<efi_status>(find_table(), slot, parameters...);
    }
};

template <typename Signature>
using boot_service = service<boot_services, Signature>;

template <typename Signature>
using runtime_service = service<runtime_services, Signature>;

// A function of a protocol, which takes the protocol before its other parameters.
template <typename Signature>
struct method;

template <typename Protocol, typename... Parameters>
struct method<efi_status(Protocol*, Parameters...)> {
    size_t slot;

    efi_status operator()(Protocol* self, Parameters... parameters) const {
        return call_firmware<efi_status>(self, slot, self, parameters...);
    }
};

// A function of a protocol that does not take the protocol.
template <typename Protocol, typename Signature>
struct static_method;

template <typename Protocol, typename Result, typename... Parameters>
struct static_method<Protocol, Result(Parameters...)> {
    size_t slot;

    Result operator()(const Protocol* protocol, Parameters... parameters) const {
        return call_firmware<Result>(protocol, slot, parameters...);
    }
};
