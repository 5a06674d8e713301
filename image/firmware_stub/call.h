// The two forms of a firmware call, 64-bit and 32-bit. Nothing outside this file and call.cpp is
// written twice.
//
// A function is declared once, by its slot and the types of its parameters, and the types decide
// the 32-bit form: a u64 travels as two words; a uintn, a pointer and anything smaller as one.
#pragma once

#include <array>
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

// The arguments of one call, in the form that the firmware takes.
class firmware_arguments {
public:
    void add(u64 value);
    void add(uintn number);
    void add(efi_status status);

    template <typename T>
    void add(T* pointer) {
        add_word(address_of(pointer));
    }

    template <typename T>
    void add(out<T> result) {
        if (result.place)
            *result.place = {};
        add(result.place);
    }

    template <typename Small>
    void add(Small value) {
        static_assert(sizeof value <= sizeof(u32));
        add_word(static_cast<u32>(value));
    }

    u64 call_for_word(u64 function) const;
    efi_status call_for_status(u64 function) const;

private:
    void add_word(u64 word);

    std::array<u64, most_argument_words> words_{};
    size_t count_ = 0;
};

// Calls one of the functions that follow the members of `*table`.
template <typename Result, typename Table, typename... Parameters>
Result call_firmware(const Table* table, size_t slot, Parameters... parameters) {
    static_assert(((1 + std::is_same_v<Parameters, u64>)+...) <= most_argument_words);
    firmware_arguments arguments;
    (arguments.add(parameters), ...);

    const u64 function = firmware_word(std::is_empty_v<Table> ? table : table + 1, slot);
    if constexpr (std::is_pointer_v<Result>)
        return static_cast<Result>(pointer_to(arguments.call_for_word(function)));
    else
        return arguments.call_for_status(function);
}

const efi_service_table* boot_services();
const efi_service_table* runtime_services();

template <auto find_table, typename... Parameters>
struct service {
    size_t slot;

    efi_status operator()(Parameters... parameters) const {
        return call_firmware<efi_status>(find_table(), slot, parameters...);
    }
};

template <typename... Parameters>
using boot_service = service<boot_services, Parameters...>;

template <typename... Parameters>
using runtime_service = service<runtime_services, Parameters...>;

// A function of a protocol, which takes the protocol before its other parameters.
template <typename Protocol, typename... Parameters>
struct method {
    size_t slot;

    efi_status operator()(Protocol* self, Parameters... parameters) const {
        return call_firmware<efi_status>(self, slot, self, parameters...);
    }
};

// A function of a protocol that does not take the protocol.
template <typename Result, typename Protocol, typename... Parameters>
struct static_method {
    size_t slot;

    Result operator()(const Protocol* protocol, Parameters... parameters) const {
        return call_firmware<Result>(protocol, slot, parameters...);
    }
};
