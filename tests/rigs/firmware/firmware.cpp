#include "rigs/firmware/firmware.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>
#include <pthread.h>

#include "firmware_stub/main.h"

std::ostream& operator<<(std::ostream& out, efi_status status) {
    return out << "status 0x" << std::hex << static_cast<u64>(status) << std::dec;
}

namespace sim {

namespace {

constexpr size_t most_functions = 128;
constexpr u32 first_narrow_function = 0x1000;

firmware* current;

template <size_t Index>
[[gnu::ms_abi]] u64 native_entry(u64 a, u64 b, u64 c, u64 d, u64 e, u64 f, u64 g, u64 h) {
    const u64 words[] = {a, b, c, d, e, f, g, h};
    return current->dispatch(Index, words);
}

constexpr auto native_entries = []<size_t... Index>(std::index_sequence<Index...>) {
    return std::array{&native_entry<Index>...};
}
(std::make_index_sequence<most_functions>());

u32 narrow_entry(u32 function, const u32* narrow_words) {
    u64 words[most_argument_words];
    std::copy_n(narrow_words, std::size(words), words);
    const u64 result = current->dispatch(function - first_narrow_function, words);
    return low_half(result) | high_half(result);
}

// The stub passes the addresses of its locals, and 32-bit firmware sees only their low halves.
void run_on_low_stack(std::function<void()> code) {
    alignas(page_size) static u8 stack[2 * MiB];
    const auto body = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, sizeof stack);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &code), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

bool starts_with(u64 path, const bytes& nodes) {
    const u8* next = pointer_to<u8>(path);
    return std::ranges::all_of(nodes, [&](u8 byte) { return *next++ == byte; });
}

}  // namespace

std::ostream& operator<<(std::ostream& out, form which) {
    return out << (which == form::bits64 ? "64-bit firmware" : "32-bit firmware");
}

u64 word_place::get() const {
    u64 value = 0;
    std::memcpy(&value, pointer_to(address), size);
    return value;
}

void word_place::set(u64 value) const {
    std::memcpy(pointer_to(address), &value, size);
}

u64 arguments::wide() {
    const u64 first = word();
    return word_size == sizeof(u64) ? first : first | word() << 32;
}

firmware::firmware(form which)
    : word_size(which == form::bits64 ? sizeof(u64) : sizeof(u32)), memory(which == form::bits64) {
    power_on();
    tiny_core().pack();
    current = this;
    if (which == form::bits32)
        pc.on_32bit_call = narrow_entry;

    system_table = memory.reserve(0x78);
    system_header() = {.signature = signature("IBI SYST"), .revision = 0x20046};
    set_vendor(u"Simulated");
    member(system_table, {0x58, 0x38}).set(runtime_services = memory.reserve(0x88));
    member(system_table, {0x60, 0x3c}).set(boot_services = memory.reserve(0x178));

    image_handle = new_handle();
    boot_device = new_handle();
    const u64 image = add_protocol(image_handle, make_guid("5b1b31a1-9562-11d2-8e3f-00a0c969723b"));
    member(image, {0x18, 0x0c}).set(boot_device);
    loaded_image = pointer_to<efi_loaded_image>(image);

    add_memory_services();
    add_protocol_services();
    add_ending_services();
    add_variable_services();
    add_console();
}

outcome firmware::run(const std::function<void()>& code) {
    firmware_is_64bit = word_size == sizeof(u64);
    stub_systab = pointer_to<efi_system>(system_table);
    outcome result{};
    run_on_low_stack([&] { result = sim::run(code); });
    return result;
}

efi_status firmware::status_of(const std::function<efi_status()>& code) {
    efi_status status{};
    EXPECT_EQ(run([&] { status = code(); }), outcome::returned);
    return status;
}

outcome firmware::boot(boot_params* loader_params) {
    const outcome result = run([&] {
        efi_stub_entry(pointer_to<efi_handle_object>(image_handle),
                       std::exchange(stub_systab, nullptr), loader_params);
    });
    EXPECT_TRUE(result != outcome::entered_core || services_ended);
    return result;
}

boot_params& firmware::make_loader_params(const char* cmdline) {
    auto& params = *pointer_to<boot_params>(memory.reserve(sizeof(boot_params)));
    params.hdr.type_of_loader = 0xff;
    if (cmdline)
        set_cmdline_address(params, memory.reserve_copy(cmdline, std::strlen(cmdline) + 1));
    return params;
}

void firmware::set_load_options(std::span<const u8> options) {
    const u64 image = address_of(loaded_image);
    *pointer_to<u32>(member(image, {0x30, 0x18}).address) = options.size();
    member(image, {0x38, 0x1c}).set(memory.reserve_copy(options.data(), options.size()));
}

void firmware::set_load_options(std::u16string_view options) {
    set_load_options(bytes_of_units(options));
}

void firmware::set_vendor(const std::u16string& name) {
    member(system_table, {0x18, 0x18}).set(memory.reserve_copy(name.c_str(), 2 * name.size() + 2));
}

void firmware::fail(const std::string& name, efi_status status, size_t spared) {
    failures_[name] = {status, count_of(name) + spared};
}

size_t firmware::count_of(const std::string& name) const {
    return std::ranges::count(calls, name);
}

word_place firmware::member(u64 record, offsets where) const {
    return {record + (word_size == sizeof(u64) ? where.native : where.narrow), word_size};
}

void firmware::bind(u64 record, offsets where, const std::string& name, function body) {
    const size_t index = functions_.size();
    functions_.push_back({name, std::move(body)});
    member(record, where)
        .set(word_size == sizeof(u64) ? reinterpret_cast<u64>(native_entries.at(index))
                                      : first_narrow_function + index);
}

u64 firmware::add_protocol(u64 handle, const efi_guid& guid, size_t size) {
    protocols_.push_back({handle, guid, size == 0 ? 0 : memory.reserve(size)});
    return protocols_.back().record;
}

void firmware::install_table(const efi_guid& guid, u64 table) {
    std::erase_if(tables, [&](const auto& entry) { return entry.first == guid; });
    if (table != 0)
        tables.emplace_back(guid, table);

    const size_t stride = sizeof guid + word_size;
    u64 entry = memory.reserve(tables.size() * stride);
    member(system_table, {0x68, 0x40}).set(tables.size());
    member(system_table, {0x70, 0x44}).set(entry);
    for (const auto& [listed_guid, address] : tables) {
        *pointer_to<efi_guid>(entry) = listed_guid;
        word_place{entry + sizeof guid, word_size}.set(address);
        entry += stride;
    }
    ++memory.map_key;
}

u64 firmware::table_address(const efi_guid& guid) const {
    const auto found = std::ranges::find(tables, guid, &std::pair<efi_guid, u64>::first);
    return found != tables.end() ? found->second : 0;
}

void firmware::check_allowed(const std::string& name) const {
    EXPECT_FALSE(exit_status) << name << " after Exit";
    EXPECT_FALSE(services_ended) << name << " after the end of boot services";
    EXPECT_TRUE(!exit_attempted || name == "GetMemoryMap" || name == "ExitBootServices")
        << name << " after a call of ExitBootServices";
}

std::optional<efi_status> firmware::forced_answer(const std::string& name) {
    if (const auto failure = failures_.find(name);
        failure != failures_.end() && count_of(name) > failure->second.second)
        return failure->second.first;
    return interfere ? interfere(name) : std::nullopt;
}

u64 firmware::dispatch(size_t index, const u64* words) {
    const auto& [name, body] = functions_.at(index);
    check_allowed(name);
    calls.push_back(name);
    exit_attempted |= name == "ExitBootServices";

    arguments in{words, word_size};
    const std::optional<efi_status> forced = forced_answer(name);
    if (forced && releasing_calls.contains(name))
        body(in);
    return static_cast<u64>(forced ? *forced : body(in));
}

efi_status firmware::get_memory_map(arguments& in) {
    const word_place size = in.place();
    u64 next = in.word();
    const word_place key = in.place();
    in.place().set(firmware_memory::descriptor_size);
    *in.pointer<u32>() = 1;

    const u64 room = size.get();
    size.set(memory.map.size() * firmware_memory::descriptor_size);
    if (room < size.get())
        return efi_status::buffer_too_small;
    std::memset(pointer_to(next), 0xff, room);
    for (const efi_memory_descriptor& range : memory.map) {
        *pointer_to<efi_memory_descriptor>(next) = range;
        next += firmware_memory::descriptor_size;
    }
    key.set(memory.map_key);
    return efi_status::success;
}

void firmware::add_memory_services() {
    bind(boot_services, service_at(0x28), "AllocatePages", [this](arguments& in) {
        const auto how = static_cast<allocate_type>(in.word());
        const auto type = static_cast<memory_type>(in.word());
        const u64 count = in.word();
        return memory.allocate_pages(how, type, count, *in.pointer<u64>());
    });
    bind(boot_services, service_at(0x30), "FreePages", [this](arguments& in) {
        const u64 address = in.wide();
        memory.free_pages(address, in.word());
        return efi_status::success;
    });
    bind(boot_services, service_at(0x38), "GetMemoryMap",
         [this](arguments& in) { return get_memory_map(in); });
    bind(boot_services, service_at(0x40), "AllocatePool", [this](arguments& in) {
        const auto type = static_cast<memory_type>(in.word());
        const u64 address = memory.allocate_pool(type, in.word());
        if (address == 0)
            return efi_status::out_of_resources;
        in.place().set(address);
        return efi_status::success;
    });
    bind(boot_services, service_at(0x48), "FreePool", [this](arguments& in) {
        const u64 address = in.word();
        for (const auto& [guid, table] : tables)
            EXPECT_NE(table, address) << "FreePool of an installed table";
        memory.free_pool(address);
        return efi_status::success;
    });
}

// Handle 0 stands for any.
efi_status firmware::find_protocol(u64 handle, const efi_guid& guid, word_place found) const {
    for (const protocol& listed : protocols_) {
        if (listed.guid == guid && (handle == 0 || listed.handle == handle)) {
            found.set(listed.record);
            return efi_status::success;
        }
    }
    return handle == 0 ? efi_status::not_found : efi_status::unsupported;
}

efi_status firmware::locate_device_path(arguments& in) {
    const efi_guid& guid = *in.pointer<efi_guid>();
    const word_place path = in.place();
    for (const protocol& listed : protocols_) {
        const auto nodes = device_paths.find(listed.handle);
        if (listed.guid == guid && nodes != device_paths.end() &&
            starts_with(path.get(), nodes->second)) {
            path.set(path.get() + nodes->second.size());
            in.place().set(listed.handle);
            return efi_status::success;
        }
    }
    return efi_status::not_found;
}

efi_status firmware::locate_handle_buffer(arguments& in) {
    EXPECT_EQ(in.word(), 2U) << "the kind of search";
    const efi_guid& guid = *in.pointer<efi_guid>();
    EXPECT_EQ(in.word(), 0U);
    std::vector<u64> handles;
    for (const protocol& listed : protocols_)
        if (listed.guid == guid)
            handles.push_back(listed.handle);
    if (handles.empty())
        return efi_status::not_found;

    const word_place buffer{
        memory.allocate_pool(memory_type::boot_services_data, handles.size() * word_size),
        word_size};
    for (size_t i = 0; i < handles.size(); ++i)
        buffer[i].set(handles[i]);
    in.place().set(handles.size());
    in.place().set(buffer.address);
    return efi_status::success;
}

void firmware::add_protocol_services() {
    bind(boot_services, service_at(0x98), "HandleProtocol", [this](arguments& in) {
        const u64 handle = in.word();
        const efi_guid& guid = *in.pointer<efi_guid>();
        EXPECT_NE(handle, 0U);
        return find_protocol(handle, guid, in.place());
    });
    bind(boot_services, service_at(0xb8), "LocateDevicePath",
         [this](arguments& in) { return locate_device_path(in); });
    bind(boot_services, service_at(0xc0), "InstallConfigurationTable", [this](arguments& in) {
        const efi_guid& guid = *in.pointer<efi_guid>();
        install_table(guid, in.word());
        return efi_status::success;
    });
    bind(boot_services, service_at(0x138), "LocateHandleBuffer",
         [this](arguments& in) { return locate_handle_buffer(in); });
    bind(boot_services, service_at(0x140), "LocateProtocol", [this](arguments& in) {
        const efi_guid& guid = *in.pointer<efi_guid>();
        EXPECT_EQ(in.word(), 0U);
        return find_protocol(0, guid, in.place());
    });
}

void firmware::add_ending_services() {
    // It returns, so that the stub's halt ends the run.
    bind(boot_services, service_at(0xd8), "Exit", [this](arguments& in) {
        EXPECT_EQ(in.word(), image_handle);
        const u64 status = in.word();
        exit_status = word_size == sizeof(u64)
                          ? efi_status{status}
                          : efi_status{(status & bit(31)) << 32 | (status & ~bit(31))};
        EXPECT_EQ(in.word(), 0U);
        EXPECT_EQ(in.word(), 0U);
        return efi_status::success;
    });
    bind(boot_services, service_at(0xe8), "ExitBootServices", [this](arguments& in) {
        EXPECT_EQ(in.word(), image_handle);
        services_ended = in.word() == memory.map_key;
        return services_ended ? efi_status::success : efi_status::invalid_parameter;
    });
}

efi_status firmware::get_variable(arguments& in) {
    const auto found = variables.find(in.pointer<char16_t>());
    if (found == variables.end() || found->second.vendor != *in.pointer<efi_guid>())
        return efi_status::not_found;
    const auto& [vendor, value, attributes] = found->second;
    if (auto* wanted = in.pointer<u32>())
        *wanted = attributes;
    const word_place size = in.place();
    const u64 room = size.get();
    size.set(value.size());
    if (room < value.size())
        return efi_status::buffer_too_small;
    std::ranges::copy(value, in.pointer<u8>());
    return efi_status::success;
}

void firmware::add_variable_services() {
    bind(runtime_services, service_at(0x48), "GetVariable",
         [this](arguments& in) { return get_variable(in); });
    bind(runtime_services, service_at(0x58), "SetVariable", [this](arguments& in) {
        const std::u16string name = in.pointer<char16_t>();
        const efi_guid& vendor = *in.pointer<efi_guid>();
        const u32 attributes = in.word();
        const u64 size = in.word();
        EXPECT_TRUE(!variables.contains(name) || variables[name].vendor == vendor);
        if (size == 0)
            return variables.erase(name) ? efi_status::success : efi_status::not_found;
        variables[name] = {vendor, bytes_at(in.word(), size), attributes};
        return efi_status::success;
    });
}

void firmware::add_console() {
    const u64 output = memory.reserve(0x50);
    member(system_table, {0x40, 0x2c}).set(output);
    bind(output, member_at(0x08), "OutputString", [this, output](arguments& in) {
        EXPECT_EQ(in.word(), output);
        for (const char16_t unit : console_chunks.emplace_back(in.pointer<char16_t>()))
            if (unit != '\r')
                console += unit < 0x80 ? static_cast<char>(unit) : '?';
        return efi_status::success;
    });
}

bytes bytes_of_units(std::u16string_view text) {
    return bytes_at(address_of(text.data()), text.size() * sizeof(char16_t));
}

bytes bytes_at(u64 address, u64 size) {
    return {pointer_to<u8>(address), pointer_to<u8>(address + size)};
}

bytes joined(const std::vector<bytes>& pieces) {
    bytes all;
    for (const bytes& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

bytes pattern(size_t size, u8 seed) {
    bytes result(size);
    for (size_t i = 0; i < size; ++i)
        result[i] = static_cast<u8>(1 + (i + seed * 37) % 251);
    return result;
}

}  // namespace sim
