// UEFI firmware for the simulated machine, 64-bit or 32-bit, that fails the test at any misuse.
//
// It lays its tables out by offsets of its own and reads arguments word by word, so that it checks
// the stub's declarations instead of sharing them.
#pragma once

#include <set>
#include <string>

#include "formats/boot_protocol.h"
#include "rigs/firmware/memory.h"
#include "rigs/simulated_image.h"

std::ostream& operator<<(std::ostream& out, efi_status status);

namespace sim {

enum class form { bits64, bits32 };
inline constexpr form both_forms[] = {form::bits64, form::bits32};

std::ostream& operator<<(std::ostream& out, form which);

// Where a member lies in the two forms of its record.
struct offsets {
    size_t native;
    size_t narrow;
};

// Of a member that follows `fixed` bytes and then pointers only.
constexpr offsets member_at(size_t native, size_t fixed = 0) {
    return {native, fixed + (native - fixed) / 2};
}

// A pointer, handle or size in memory, as wide as the firmware's word.
struct word_place {
    u64 address;
    size_t size;

    u64 get() const;
    void set(u64 value) const;
    word_place operator[](size_t index) const { return {address + index * size, size}; }
};

// The arguments of a call, taken in order.
struct arguments {
    u64 word() { return *next++; }
    u64 wide();
    word_place place() { return {word(), word_size}; }

    template <typename T>
    T* pointer() {
        return pointer_to<T>(word());
    }

    const u64* next;
    size_t word_size;
};

using bytes = std::vector<u8>;

struct variable {
    efi_guid vendor;
    bytes value;
    u32 attributes = 0;
};

class firmware {
public:
    using function = std::function<efi_status(arguments&)>;

    // Powers the machine on, with a tiny core as the payload. There are no optional protocols.
    explicit firmware(form which = form::bits64);
    firmware(const firmware&) = delete;

    // Runs delivered code as the stub's entry would have set it up, on a stack below 4 GiB.
    outcome run(const std::function<void()>& code);
    efi_status status_of(const std::function<efi_status()>& code);

    // A whole boot; with `loader_params`, from a handover entry.
    outcome boot(boot_params* loader_params = nullptr);
    boot_params& core_params() const { return *pointer_to<boot_params>(pc.core_params); }

    // A handover loader's block.
    boot_params& make_loader_params(const char* cmdline);

    // Unterminated, and nothing beyond them may be read.
    void set_load_options(std::span<const u8> options);
    void set_load_options(std::u16string_view options);
    void set_vendor(const std::u16string& name);
    efi_table_header& system_header() const { return *pointer_to<efi_table_header>(system_table); }

    // Makes a function fail from now on, after `spared` more calls.
    void fail(const std::string& name, efi_status status, size_t spared = 0);
    size_t count_of(const std::string& name) const;

    // Runs before each call. A status that it returns is the answer, in place of the call.
    std::function<std::optional<efi_status>(const std::string& name)> interfere;

    // For building protocols and tables.
    word_place member(u64 record, offsets where) const;
    void bind(u64 record, offsets where, const std::string& name, function body);
    u64 new_handle() { return memory.reserve(1); }
    // Returns the protocol's zeroed record. One of size 0 only marks the handle, and is null.
    u64 add_protocol(u64 handle, const efi_guid& guid, size_t size = 0x100);
    void install_table(const efi_guid& guid, u64 table);

    // Null when there is none.
    template <typename T>
    T* table(const efi_guid& guid) const {
        return pointer_to<T>(table_address(guid));
    }

    const size_t word_size;
    firmware_memory memory;
    u64 system_table;
    u64 boot_services;
    u64 runtime_services;
    u64 image_handle;
    u64 boot_device;  // The image's, with no file system on it.
    const efi_loaded_image* loaded_image;
    // The nodes that lead to a device, by its handle.
    std::map<u64, bytes> device_paths;
    std::vector<std::pair<efi_guid, u64>> tables;
    std::map<std::u16string, variable> variables;

    std::vector<std::string> calls;
    std::vector<std::u16string> console_chunks;
    std::string console;  // Its ASCII, without carriage returns.
    std::optional<efi_status> exit_status;
    bool exit_attempted = false;
    bool services_ended = false;

    // The calls that give something back. They do so even when made to fail.
    static inline const std::set<std::string> releasing_calls{"FreePool", "FreePages", "Close",
                                                              "CloseEvent"};

    // The way in, from the entry points of either form.
    u64 dispatch(size_t index, const u64* words);

private:
    struct named_function {
        std::string name;
        function body;
    };
    struct protocol {
        u64 handle;
        efi_guid guid;
        u64 record;
    };

    void add_memory_services();
    void add_protocol_services();
    void add_ending_services();
    void add_variable_services();
    void add_console();
    void check_allowed(const std::string& name) const;
    std::optional<efi_status> forced_answer(const std::string& name);
    efi_status get_memory_map(arguments& in);
    efi_status locate_device_path(arguments& in);
    efi_status locate_handle_buffer(arguments& in);
    efi_status get_variable(arguments& in);
    efi_status find_protocol(u64 handle, const efi_guid& guid, word_place found) const;
    u64 table_address(const efi_guid& guid) const;

    std::vector<named_function> functions_;
    std::vector<protocol> protocols_;
    std::map<std::string, std::pair<efi_status, size_t>> failures_;
};

// Of a member of the boot, runtime or DXE services.
constexpr offsets service_at(size_t native) {
    return member_at(native, sizeof(efi_table_header));
}

// For a function whose result is a pointer.
constexpr efi_status as_result(u64 pointer) {
    return efi_status{pointer};
}

template <typename T>
void append_bytes(bytes& to, const T& value) {
    const auto* first = reinterpret_cast<const u8*>(&value);
    to.insert(to.end(), first, first + sizeof value);
}

bytes bytes_of_units(std::u16string_view text);
bytes bytes_at(u64 address, u64 size);
bytes joined(const std::vector<bytes>& pieces);

// Bytes that differ by position and by seed.
bytes pattern(size_t size, u8 seed = 0);

}  // namespace sim
