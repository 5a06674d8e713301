#include "firmware_stub/load_options.h"

#include <optional>
#include <utility>

#include "base/format.h"
#include "base/memory.h"
#include "base/text.h"
#include "base/unicode.h"
#include "firmware_stub/log.h"
#include "firmware_stub/measurement.h"
#include "firmware_stub/memory.h"
#include "formats/boot_protocol.h"

namespace {

using byte_span = std::span<const u8>;

bool warned_of_descriptor;
bool warned_of_workaround;

// Steps `bytes` past a record, if that many remain.
template <typename Record>
std::optional<Record> take(byte_span& bytes) {
    if (bytes.size() < sizeof(Record))
        return std::nullopt;
    return load<Record>(std::exchange(bytes, bytes.subspan(sizeof(Record))).data());
}

bool skip_description(byte_span& bytes) {
    while (const std::optional unit = take<char16_t>(bytes))
        if (*unit == 0)
            return true;
    return false;
}

bool skip_device_path(byte_span& bytes) {
    while (const std::optional node = take<efi_device_path>(bytes)) {
        if (node->length < sizeof *node || node->length - sizeof *node > bytes.size())
            return false;
        bytes = bytes.subspan(node->length - sizeof *node);
        if (node->ends_path())
            return true;
    }
    return false;
}

// Nothing, unless the bytes are a well-formed boot entry.
std::optional<byte_span> optional_data_of(byte_span bytes) {
    constexpr u32 known_attributes =
        efi_load_option::active | efi_load_option::hidden | efi_load_option::category;
    const std::optional entry = take<efi_load_option>(bytes);
    if (!entry || (entry->attributes & ~known_attributes) || !skip_description(bytes))
        return std::nullopt;

    const size_t from_path = bytes.size();
    if (!skip_device_path(bytes) || from_path - bytes.size() != entry->file_path_list_length)
        return std::nullopt;
    return bytes.empty() ? byte_span() : bytes;
}

byte_span raw_options_of(const efi_loaded_image* image) {
    const auto* bytes = pointer_to<const u8>(FIRMWARE_FIELD(image, load_options));
    return {bytes, bytes ? FIRMWARE_FIELD(image, load_options_size) : 0};
}

// In bytes of UTF-8. A line that is too long ends with its last whole option.
size_t cmdline_length(std::span<const utf16_unit> text) {
    size_t length = 0;
    size_t last_cut = 0;
    bool in_quotes = false;

    for (size_t i = 0; i < text.size() && text[i] != 0 && text[i] != '\n'; ++i) {
        char32_t character = text[i];
        if (is_high_surrogate(character)) {
            if (i + 1 == text.size())
                break;
            if (is_low_surrogate(text[i + 1]))
                character = join_surrogates(static_cast<char16_t>(character), text[++i]);
        }

        if (character == '"')
            in_quotes = !in_quotes;
        if (!in_quotes && character <= ' ' && is_space(static_cast<char>(character)))
            last_cut = length;

        length += utf8_length(character);
        if (length >= cmdline_capacity) {
            stub_log(STUB_ERROR "Command line is too long: truncated to %d bytes\n",
                     static_cast<int>(last_cut));
            return last_cut;
        }
    }
    return length;
}

}  // namespace

void unwrap_load_option(byte_span& options) {
    const std::optional data = optional_data_of(options);
    if (!data)
        return;
    if (!std::exchange(warned_of_descriptor, true))
        stub_log(STUB_WARNING "[Firmware Bug]: LoadOptions is an EFI_LOAD_OPTION descriptor\n");
    if (!std::exchange(warned_of_workaround, true))
        stub_log(STUB_WARNING "[Firmware Bug]: Using OptionalData as a workaround\n");
    options = *data;
}

std::span<const utf16_unit> load_option_text(const efi_loaded_image* image) {
    byte_span options = raw_options_of(image);
    unwrap_load_option(options);
    return {reinterpret_cast<const utf16_unit*>(options.data()),
            options.size() / sizeof(utf16_unit)};
}

char* cmdline_from_load_options(const efi_loaded_image* image) {
    if (const byte_span raw = raw_options_of(image); !raw.empty())
        tpm_log_tagged_blob(address_of(raw.data()), raw.size(), tagged_event::load_options);

    const std::span text = load_option_text(image);
    const size_t length = cmdline_length(text);

    pool_block<char> cmdline;
    if (failed(cmdline.allocate(memory_type::loader_data, length + 1)))
        return nullptr;
    format_into(cmdline.get(), length + 1, "%.*ls", static_cast<int>(length), text.data());
    return cmdline.release();
}
